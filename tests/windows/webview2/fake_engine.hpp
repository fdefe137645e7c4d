#pragma once

// An engine of the tests' own behind the interfaces the web view uses: it records the calls it
// gets, in one log, and lets a test raise the engine's events and finish its asynchronous steps.

#include <string>
#include <tuple>
#include <utility>
#include <vector>

// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "shell/win32/webview2/com.hpp"
#include "shell/win32/webview2/webview2_abi.hpp"

namespace parvel::shell::win32::webview2::fake {

using Log = std::vector<std::string>;

// A slot of the engine's the web view must never call.
#define PARVEL_FAKE_UNUSED(n)                                                                      \
    HRESULT STDMETHODCALLTYPE unused_##n() override {                                              \
        ADD_FAILURE() << "slot " #n " called";                                                     \
        return E_NOTIMPL;                                                                          \
    }

// One of our fakes, and a reference that keeps it.
template <class T, class... Args> auto made(Args&&... args) {
    auto reference = T::template make<T>(std::forward<Args>(args)...);
    T* object = static_cast<T*>(reference.get());
    return std::pair{std::move(reference), object};
}

inline std::string text(LPCWSTR wide) {
    return wide == nullptr ? "(null)" : utf8::from_wide(wide);
}

class Settings final : public ComObject<abi::ICoreWebView2Settings> {
public:
    PARVEL_FAKE_UNUSED(3)
    PARVEL_FAKE_UNUSED(4)
    PARVEL_FAKE_UNUSED(5)
    PARVEL_FAKE_UNUSED(6)
    PARVEL_FAKE_UNUSED(7)
    PARVEL_FAKE_UNUSED(8)
    PARVEL_FAKE_UNUSED(9)
    PARVEL_FAKE_UNUSED(10)
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) override {
        *enabled = dev_tools;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
        dev_tools = enabled;
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(13)
    PARVEL_FAKE_UNUSED(14)
    PARVEL_FAKE_UNUSED(15)
    PARVEL_FAKE_UNUSED(16)
    PARVEL_FAKE_UNUSED(17)
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override {
        zoom_control = enabled;
        return S_OK;
    }
    BOOL zoom_control = TRUE;
    // The engine's own default.
    BOOL dev_tools = TRUE;
};

// What the web view answered a request with.
class Response final : public ComObject<abi::ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR header_block)
        : status(status_code), reason(text(reason_phrase)), headers(text(header_block)) {
        STATSTG stat{};
        content->Stat(&stat, STATFLAG_NONAME);
        body.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
        ULONG got = 0;
        content->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        content->Read(body.data(), static_cast<ULONG>(body.size()), &got);
        body.resize(got);
    }
    int status;
    std::string reason;
    std::string headers;
    std::string body;
};

class View final : public ComObject<abi::ICoreWebView2_4> {
public:
    View(Log& log, ComPtr<abi::ICoreWebView2Settings> settings)
        : log_(log), settings_(std::move(settings)) {}

    HRESULT STDMETHODCALLTYPE get_Settings(abi::ICoreWebView2Settings** out) override {
        *out = ComPtr<abi::ICoreWebView2Settings>::share(settings_.get()).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        return copy_to_caller(source, uri);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        log_.push_back("navigate " + text(uri));
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(6)
    HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(abi::ICoreWebView2NavigationStartingEventHandler* handler,
                           abi::EventToken* token) override {
        return add(navigation_starting, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(abi::EventToken token) override {
        return remove("navigation starting", token);
    }
    PARVEL_FAKE_UNUSED(9)
    PARVEL_FAKE_UNUSED(10)
    PARVEL_FAKE_UNUSED(11)
    PARVEL_FAKE_UNUSED(12)
    PARVEL_FAKE_UNUSED(13)
    PARVEL_FAKE_UNUSED(14)
    HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(abi::ICoreWebView2NavigationCompletedEventHandler* handler,
                            abi::EventToken* token) override {
        return add(navigation_completed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(abi::EventToken token) override {
        return remove("navigation completed", token);
    }
    PARVEL_FAKE_UNUSED(17)
    PARVEL_FAKE_UNUSED(18)
    PARVEL_FAKE_UNUSED(19)
    PARVEL_FAKE_UNUSED(20)
    PARVEL_FAKE_UNUSED(21)
    PARVEL_FAKE_UNUSED(22)
    PARVEL_FAKE_UNUSED(23)
    PARVEL_FAKE_UNUSED(24)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        abi::ICoreWebView2ProcessFailedEventHandler* handler, abi::EventToken* token) override {
        return add(process_failed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(abi::EventToken token) override {
        return remove("process failed", token);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        log_.push_back("document script " + text(script));
        if (done == nullptr) {
            return E_POINTER;
        }
        // Added when the test says, as the engine adds it asynchronously.
        document_script_done =
            ComPtr<abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(
                done);
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(28)
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, abi::ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        log_.push_back("script " + text(script));
        return done == nullptr ? E_POINTER : done->Invoke(S_OK, L"null");
    }
    PARVEL_FAKE_UNUSED(30)
    HRESULT STDMETHODCALLTYPE Reload() override {
        log_.push_back("reload");
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(32)
    PARVEL_FAKE_UNUSED(33)
    PARVEL_FAKE_UNUSED(34)
    PARVEL_FAKE_UNUSED(35)
    PARVEL_FAKE_UNUSED(36)
    PARVEL_FAKE_UNUSED(37)
    PARVEL_FAKE_UNUSED(38)
    PARVEL_FAKE_UNUSED(39)
    PARVEL_FAKE_UNUSED(40)
    PARVEL_FAKE_UNUSED(41)
    PARVEL_FAKE_UNUSED(42)
    PARVEL_FAKE_UNUSED(43)
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(abi::ICoreWebView2NewWindowRequestedEventHandler* handler,
                           abi::EventToken* token) override {
        return add(new_window, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(abi::EventToken token) override {
        return remove("new window", token);
    }
    PARVEL_FAKE_UNUSED(46)
    PARVEL_FAKE_UNUSED(47)
    PARVEL_FAKE_UNUSED(48)
    PARVEL_FAKE_UNUSED(49)
    PARVEL_FAKE_UNUSED(50)
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        log_.push_back("open developer tools");
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(52)
    PARVEL_FAKE_UNUSED(53)
    PARVEL_FAKE_UNUSED(54)
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(abi::ICoreWebView2WebResourceRequestedEventHandler* handler,
                             abi::EventToken* token) override {
        return add(resource_requested, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(abi::EventToken token) override {
        return remove("resource requested", token);
    }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, abi::WebResourceContext context) override {
        log_.push_back("filter " + text(uri) + " " + std::to_string(static_cast<int>(context)));
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(58)
    PARVEL_FAKE_UNUSED(59)
    PARVEL_FAKE_UNUSED(60)
    PARVEL_FAKE_UNUSED(61)
    PARVEL_FAKE_UNUSED(62)
    PARVEL_FAKE_UNUSED(63)
    PARVEL_FAKE_UNUSED(64)
    PARVEL_FAKE_UNUSED(65)
    PARVEL_FAKE_UNUSED(66)
    PARVEL_FAKE_UNUSED(67)
    PARVEL_FAKE_UNUSED(68)
    PARVEL_FAKE_UNUSED(69)
    PARVEL_FAKE_UNUSED(70)
    PARVEL_FAKE_UNUSED(71)
    PARVEL_FAKE_UNUSED(72)
    PARVEL_FAKE_UNUSED(73)
    PARVEL_FAKE_UNUSED(74)
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(
        abi::ICoreWebView2DownloadStartingEventHandler* handler, abi::EventToken* token) override {
        return add(download_starting, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(abi::EventToken token) override {
        return remove("download starting", token);
    }

    std::wstring source;
    ComPtr<abi::ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    ComPtr<abi::ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    ComPtr<abi::ICoreWebView2NewWindowRequestedEventHandler> new_window;
    ComPtr<abi::ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
    ComPtr<abi::ICoreWebView2ProcessFailedEventHandler> process_failed;
    ComPtr<abi::ICoreWebView2DownloadStartingEventHandler> download_starting;

    ComPtr<abi::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>
        document_script_done;

private:
    template <class Handler>
    HRESULT add(ComPtr<Handler>& slot, Handler* handler, abi::EventToken* token) {
        slot = ComPtr<Handler>::share(handler);
        token->value = ++tokens_;
        return S_OK;
    }
    HRESULT remove(const char* what, abi::EventToken token) {
        log_.push_back(std::string("remove ") + what + " " + std::to_string(token.value));
        return S_OK;
    }

    Log& log_;
    ComPtr<abi::ICoreWebView2Settings> settings_;
    std::int64_t tokens_ = 0;
};

class Controller final : public ComObject<abi::ICoreWebView2Controller2> {
public:
    Controller(Log& log, ComPtr<abi::ICoreWebView2> view) : log_(log), view_(std::move(view)) {}

    PARVEL_FAKE_UNUSED(3)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        log_.push_back("visible " + std::to_string(visible));
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(5)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        log_.push_back("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                       std::to_string(r.right) + " " + std::to_string(r.bottom));
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(7)
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
        log_.push_back("zoom " + std::to_string(factor));
        return zoom_result;
    }
    PARVEL_FAKE_UNUSED(9)
    PARVEL_FAKE_UNUSED(10)
    PARVEL_FAKE_UNUSED(11)
    HRESULT STDMETHODCALLTYPE MoveFocus(abi::MoveFocusReason reason) override {
        log_.push_back("focus " + std::to_string(static_cast<int>(reason)));
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(13)
    PARVEL_FAKE_UNUSED(14)
    PARVEL_FAKE_UNUSED(15)
    PARVEL_FAKE_UNUSED(16)
    PARVEL_FAKE_UNUSED(17)
    PARVEL_FAKE_UNUSED(18)
    HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(abi::ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                              abi::EventToken* token) override {
        accelerator = ComPtr<abi::ICoreWebView2AcceleratorKeyPressedEventHandler>::share(handler);
        token->value = 42;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(abi::EventToken token) override {
        log_.push_back("remove accelerator " + std::to_string(token.value));
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(21)
    PARVEL_FAKE_UNUSED(22)
    PARVEL_FAKE_UNUSED(23)
    HRESULT STDMETHODCALLTYPE Close() override {
        log_.push_back("close");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(abi::ICoreWebView2** view) override {
        *view = ComPtr<abi::ICoreWebView2>::share(view_.get()).detach();
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(26)
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(abi::Color c) override {
        log_.push_back("background " + std::to_string(c.A) + " " + std::to_string(c.R) + " " +
                       std::to_string(c.G) + " " + std::to_string(c.B));
        return S_OK;
    }

    ComPtr<abi::ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator;
    HRESULT zoom_result = S_OK;

private:
    Log& log_;
    ComPtr<abi::ICoreWebView2> view_;
};

class Environment final : public ComObject<abi::ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND window,
        abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        parent = window;
        controller_done =
            ComPtr<abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              abi::ICoreWebView2WebResourceResponse** response) override {
        *response = made<Response>(content, status, reason, headers).first.detach();
        return S_OK;
    }

    HWND parent = nullptr;
    ComPtr<abi::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_done;
};

// ---- event arguments -------------------------------------------------------------------------

class NavigationStarting final : public ComObject<abi::ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStarting(std::wstring uri, UINT64 id, BOOL redirected)
        : uri_(std::move(uri)), id_(id), redirected_(redirected) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_to_caller(uri_, uri); }
    PARVEL_FAKE_UNUSED(4)
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
        *redirected = redirected_;
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(6)
    PARVEL_FAKE_UNUSED(7)
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    BOOL cancel = FALSE;

private:
    std::wstring uri_;
    UINT64 id_;
    BOOL redirected_;
};

class NavigationCompleted final : public ComObject<abi::ICoreWebView2NavigationCompletedEventArgs> {
public:
    explicit NavigationCompleted(UINT64 id) : id_(id) {}
    PARVEL_FAKE_UNUSED(3)
    PARVEL_FAKE_UNUSED(4)
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }

private:
    UINT64 id_;
};

class NewWindow final : public ComObject<abi::ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindow(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_to_caller(uri_, uri); }
    PARVEL_FAKE_UNUSED(4)
    PARVEL_FAKE_UNUSED(5)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    BOOL handled = FALSE;

private:
    std::wstring uri_;
};

using HeaderPairs = std::vector<std::pair<std::wstring, std::wstring>>;

class HeaderIterator final : public ComObject<abi::ICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit HeaderIterator(HeaderPairs pairs) : pairs_(std::move(pairs)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        if (at_ >= pairs_.size()) {
            return E_FAIL;
        }
        copy_to_caller(pairs_[at_].first, name);
        return copy_to_caller(pairs_[at_].second, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        *has = at_ < pairs_.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
        ++at_;
        *has_next = at_ < pairs_.size();
        return S_OK;
    }

private:
    HeaderPairs pairs_;
    std::size_t at_ = 0;
};

class RequestHeaders final : public ComObject<abi::ICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(HeaderPairs pairs) : pairs_(std::move(pairs)) {}
    PARVEL_FAKE_UNUSED(3)
    PARVEL_FAKE_UNUSED(4)
    PARVEL_FAKE_UNUSED(5)
    PARVEL_FAKE_UNUSED(6)
    PARVEL_FAKE_UNUSED(7)
    HRESULT STDMETHODCALLTYPE
    GetIterator(abi::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        *iterator = made<HeaderIterator>(pairs_).first.detach();
        return S_OK;
    }

private:
    HeaderPairs pairs_;
};

class Request final : public ComObject<abi::ICoreWebView2WebResourceRequest> {
public:
    Request(std::wstring uri, std::wstring method, HeaderPairs headers, const std::string* body)
        : uri_(std::move(uri)), method_(std::move(method)),
          headers_(made<RequestHeaders>(std::move(headers)).first) {
        if (body != nullptr) {
            content_ = ComPtr<IStream>::adopt(::SHCreateMemStream(
                reinterpret_cast<const BYTE*>(body->data()), static_cast<UINT>(body->size())));
        }
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_to_caller(uri_, uri); }
    PARVEL_FAKE_UNUSED(4)
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        return copy_to_caller(method_, method);
    }
    PARVEL_FAKE_UNUSED(6)
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = ComPtr<IStream>::share(content_.get()).detach();
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(8)
    HRESULT STDMETHODCALLTYPE get_Headers(abi::ICoreWebView2HttpRequestHeaders** headers) override {
        *headers = ComPtr<abi::ICoreWebView2HttpRequestHeaders>::share(headers_.get()).detach();
        return S_OK;
    }

private:
    std::wstring uri_;
    std::wstring method_;
    ComPtr<abi::ICoreWebView2HttpRequestHeaders> headers_;
    ComPtr<IStream> content_;
};

class Deferral final : public ComObject<abi::ICoreWebView2Deferral> {
public:
    HRESULT STDMETHODCALLTYPE Complete() override {
        ++completed;
        return S_OK;
    }
    int completed = 0;
};

class ResourceRequested final : public ComObject<abi::ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceRequested(ComPtr<abi::ICoreWebView2WebResourceRequest> request)
        : request_(std::move(request)) {
        std::tie(deferral_, deferral) = made<Deferral>();
    }
    HRESULT STDMETHODCALLTYPE get_Request(abi::ICoreWebView2WebResourceRequest** request) override {
        *request = ComPtr<abi::ICoreWebView2WebResourceRequest>::share(request_.get()).detach();
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(4)
    HRESULT STDMETHODCALLTYPE put_Response(abi::ICoreWebView2WebResourceResponse* value) override {
        response = ComPtr<abi::ICoreWebView2WebResourceResponse>::share(value);
        ++responses;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(abi::ICoreWebView2Deferral** out) override {
        deferral_taken = true;
        *out = ComPtr<abi::ICoreWebView2Deferral>::share(deferral_.get()).detach();
        return S_OK;
    }

    [[nodiscard]] const Response* answer() const {
        return static_cast<const Response*>(response.get());
    }

    ComPtr<abi::ICoreWebView2WebResourceResponse> response;
    int responses = 0;
    bool deferral_taken = false;
    Deferral* deferral = nullptr;

private:
    ComPtr<abi::ICoreWebView2WebResourceRequest> request_;
    ComPtr<abi::ICoreWebView2Deferral> deferral_;
};

class ProcessFailed final : public ComObject<abi::ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailed(abi::ProcessFailedKind kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(abi::ProcessFailedKind* kind) override {
        *kind = kind_;
        return S_OK;
    }

private:
    abi::ProcessFailedKind kind_;
};

class AcceleratorKey final : public ComObject<abi::ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    AcceleratorKey(abi::KeyEventKind kind, UINT key) : kind_(kind), key_(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(abi::KeyEventKind* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_;
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(5)
    PARVEL_FAKE_UNUSED(6)
    PARVEL_FAKE_UNUSED(7)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    BOOL handled = FALSE;

private:
    abi::KeyEventKind kind_;
    UINT key_;
};

class Download final : public ComObject<abi::ICoreWebView2DownloadOperation> {
public:
    explicit Download(std::wstring uri) : uri_(std::move(uri)) {}
    PARVEL_FAKE_UNUSED(3)
    PARVEL_FAKE_UNUSED(4)
    PARVEL_FAKE_UNUSED(5)
    PARVEL_FAKE_UNUSED(6)
    HRESULT STDMETHODCALLTYPE add_StateChanged(abi::ICoreWebView2StateChangedEventHandler* handler,
                                               abi::EventToken* token) override {
        changed_ = ComPtr<abi::ICoreWebView2StateChangedEventHandler>::share(handler);
        token->value = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(abi::EventToken /*token*/) override {
        changed_.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_to_caller(uri_, uri); }
    PARVEL_FAKE_UNUSED(10)
    PARVEL_FAKE_UNUSED(11)
    PARVEL_FAKE_UNUSED(12)
    PARVEL_FAKE_UNUSED(13)
    PARVEL_FAKE_UNUSED(14)
    PARVEL_FAKE_UNUSED(15)
    HRESULT STDMETHODCALLTYPE get_State(abi::DownloadState* state) override {
        *state = state_;
        return S_OK;
    }

    // The engine moves the download on and tells who listens.
    void change(abi::DownloadState state) {
        state_ = state;
        if (changed_) {
            changed_->Invoke(this, nullptr);
        }
    }
    [[nodiscard]] bool watched() const { return static_cast<bool>(changed_); }

private:
    std::wstring uri_;
    abi::DownloadState state_ = abi::DownloadState::in_progress;
    ComPtr<abi::ICoreWebView2StateChangedEventHandler> changed_;
};

class DownloadStarting final : public ComObject<abi::ICoreWebView2DownloadStartingEventArgs> {
public:
    DownloadStarting(std::wstring proposed, ComPtr<abi::ICoreWebView2DownloadOperation> operation)
        : path(std::move(proposed)), operation_(std::move(operation)) {}
    HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(abi::ICoreWebView2DownloadOperation** operation) override {
        *operation = ComPtr<abi::ICoreWebView2DownloadOperation>::share(operation_.get()).detach();
        return S_OK;
    }
    PARVEL_FAKE_UNUSED(4)
    PARVEL_FAKE_UNUSED(5)
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
        return copy_to_caller(path, out);
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        path = value;
        ++replaced;
        return S_OK;
    }
    std::wstring path;
    int replaced = 0;

private:
    ComPtr<abi::ICoreWebView2DownloadOperation> operation_;
};

#undef PARVEL_FAKE_UNUSED

} // namespace parvel::shell::win32::webview2::fake
