#include "shell/win32/shortcut/shortcut.hpp"

#include <cwchar>
#include <optional>
#include <system_error>

// The COM and shell headers need the Windows types declared first.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <knownfolders.h>
// clang-format on

#include "core/failure_text.hpp"
#include "core/windows/com_apartment.hpp"
#include "core/windows/com_ptr.hpp"
#include "files/windows/known_folder.hpp"

namespace parvel::shell::win32 {
namespace {

using com::ComPtr;

// System.AppUserModel.ID, as the property system's reference gives it.
constexpr PROPERTYKEY app_id_key{
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// The installer's name for the shortcut: the product's.
constexpr const wchar_t* shortcut_name = L"Parvel.lnk";

// The same object through interface T.
template <class T> std::expected<ComPtr<T>, HRESULT> query(IUnknown& object) {
    T* raw = nullptr;
    const HRESULT hr = object.QueryInterface(IID_PPV_ARGS(&raw));
    if (FAILED(hr)) {
        return std::unexpected(hr);
    }
    return ComPtr<T>::adopt(raw);
}

// How joining the apartment went: a thread already in the multithreaded apartment serves as it is
// (the shell link lives in either kind).
HRESULT joined(const com::Apartment& apartment) {
    return apartment.result() == RPC_E_CHANGED_MODE ? S_OK : apartment.result();
}

// A PROPVARIANT cleared with its owner.
class PropValue {
public:
    PropValue() = default;
    ~PropValue() { ::PropVariantClear(&value_); }
    PropValue(const PropValue&) = delete;
    PropValue& operator=(const PropValue&) = delete;

    [[nodiscard]] PROPVARIANT* put() {
        ::PropVariantClear(&value_);
        return &value_;
    }
    [[nodiscard]] const PROPVARIANT& get() const { return value_; }

    // A string value holds its own copy from COM's allocator, which PropVariantClear frees.
    [[nodiscard]] HRESULT assign(std::wstring_view text) {
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
        if (copy == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::wmemcpy(copy, text.data(), text.size());
        copy[text.size()] = L'\0';
        PROPVARIANT* value = put();
        value->vt = VT_LPWSTR;
        value->pwszVal = copy;
        return S_OK;
    }

    [[nodiscard]] std::optional<std::wstring_view> text() const {
        if (value_.vt != VT_LPWSTR || value_.pwszVal == nullptr) {
            return std::nullopt;
        }
        return std::wstring_view(value_.pwszVal);
    }

private:
    PROPVARIANT value_{}; // VT_EMPTY
};

bool is_not_found(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

} // namespace

std::expected<void, std::string> ensure_shortcut_app_id(const std::filesystem::path& link,
                                                        std::wstring_view app_id) {
    std::error_code ec;
    if (!std::filesystem::exists(link, ec) && !ec) {
        return {};
    }
    // Declared first, so it ends after every reference below is released.
    const com::Apartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(joined(apartment))) {
        return std::unexpected(hresult_failed("CoInitializeEx", joined(apartment)));
    }
    IShellLinkW* raw = nullptr;
    HRESULT hr =
        ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw));
    if (FAILED(hr)) {
        return std::unexpected(hresult_failed("creating a shell link", hr));
    }
    const auto shell_link = ComPtr<IShellLinkW>::adopt(raw);
    auto file = query<IPersistFile>(*shell_link.get());
    if (!file) {
        return std::unexpected(hresult_failed("IShellLinkW as IPersistFile", file.error()));
    }
    hr = (*file)->Load(link.c_str(), STGM_READWRITE);
    if (is_not_found(hr)) {
        return {}; // removed since we looked
    }
    if (FAILED(hr)) {
        return std::unexpected(hresult_failed("loading the shortcut", hr));
    }
    auto store = query<IPropertyStore>(*shell_link.get());
    if (!store) {
        return std::unexpected(hresult_failed("IShellLinkW as IPropertyStore", store.error()));
    }
    PropValue stored;
    hr = (*store)->GetValue(app_id_key, stored.put());
    if (FAILED(hr)) {
        return std::unexpected(hresult_failed("reading the shortcut's application id", hr));
    }
    if (stored.text() == app_id) {
        return {}; // an unchanged file keeps its time stamp, and nothing races another writer
    }
    PropValue wanted;
    hr = wanted.assign(app_id);
    if (SUCCEEDED(hr)) {
        hr = (*store)->SetValue(app_id_key, wanted.get());
    }
    if (FAILED(hr)) {
        return std::unexpected(hresult_failed("setting the shortcut's application id", hr));
    }
    hr = (*store)->Commit();
    if (FAILED(hr)) {
        return std::unexpected(hresult_failed("committing the shortcut's properties", hr));
    }
    hr = (*file)->Save(link.c_str(), TRUE);
    if (FAILED(hr)) {
        return std::unexpected(hresult_failed("saving the shortcut", hr));
    }
    return {};
}

std::expected<std::filesystem::path, std::string> start_menu_shortcut() {
    auto programs = files::known_folder(FOLDERID_Programs);
    if (!programs) {
        return std::unexpected(std::string("the Start menu's programs folder cannot be found"));
    }
    return *programs / shortcut_name;
}

} // namespace parvel::shell::win32
