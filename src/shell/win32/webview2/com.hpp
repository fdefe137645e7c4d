#pragma once

// The COM plumbing of the web view: a counted reference to an interface, the strings the engine
// hands over, and our own COM objects (the options, and one class for every callback the engine
// calls: IUnknown and one Invoke).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>
// clang-format on

#include "core/handle.hpp"
#include "core/windows/com_ptr.hpp"

namespace parvel::shell::win32::webview2 {

using com::ComPtr;

// A string the engine answered (CoTaskMemAlloc), freed with its owner.
class CoTaskString {
public:
    [[nodiscard]] LPWSTR* put() { return text_.put(); }
    [[nodiscard]] std::wstring_view view() const {
        return text_ ? std::wstring_view(text_.get()) : std::wstring_view();
    }

private:
    core::Handle<LPWSTR, ::CoTaskMemFree> text_;
};

// A copy of `text` for a getter's caller, who frees it with CoTaskMemFree.
inline HRESULT copy_to_caller(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    text.copy(*out, text.size());
    (*out)[text.size()] = L'\0';
    return S_OK;
}

// IUnknown for an object of ours that implements one interface. It is made with `make` and goes
// when the last reference is released, which can be the engine's, on any thread. (It is deleted
// as itself, through its own virtual destructor: the interface's missing one does not matter.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface> class ComObject : public Interface {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    template <class Self, class... Args>
    [[nodiscard]] static ComPtr<Interface> make(Args&&... args) {
        // The first reference is the answer's; Release deletes the object.
        return ComPtr<Interface>::adopt(
            std::make_unique<Self>(std::forward<Args>(args)...).release());
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(requested, IID_IUnknown) || IsEqualIID(requested, Interface::iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            std::unique_ptr<ComObject> last(this);
        }
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

// A callback the engine calls: IUnknown and Invoke, running a function. The function gets
// Invoke's arguments; what it answers is Invoke's answer.
// (The 64-bit ABI has one calling convention, so Invoke's type needs none.)
template <class Interface, class Invoke = decltype(&Interface::Invoke)> class Callback;

template <class Interface, class Class, class... Args>
class Callback<Interface, HRESULT (Class::*)(Args...)> final : public ComObject<Interface> {
public:
    using Function = std::function<HRESULT(Args...)>;

    explicit Callback(Function function) : function_(std::move(function)) {}

    [[nodiscard]] static ComPtr<Interface> make(Function function) {
        return ComObject<Interface>::template make<Callback>(std::move(function));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    Function function_;
};

} // namespace parvel::shell::win32::webview2
