#pragma once

// Owners for the handles of WinRT calls on the raw ABI: an HSTRING, let go when its owner goes,
// and the COM interface pointer every Windows part uses.
#include <expected>
#include <limits>
#include <string_view>

// clang-format off
#include <windows.h>
#include <unknwn.h>
#include <winstring.h>
// clang-format on

#include "core/handle.hpp"
#include "core/utf8.hpp"
#include "core/windows/com_ptr.hpp"

namespace parvel::notify {

// An HSTRING of our own (WindowsCreateString), deleted with its owner. An empty text is the
// null HSTRING, which WinRT reads as "".
class HString {
public:
    [[nodiscard]] static std::expected<HString, HRESULT> of(std::wstring_view text) {
        if (text.size() > std::numeric_limits<UINT32>::max()) {
            return std::unexpected(E_INVALIDARG);
        }
        HString owned;
        const HRESULT hr = ::WindowsCreateString(text.data(), static_cast<UINT32>(text.size()),
                                                 owned.value_.put());
        if (FAILED(hr)) {
            return std::unexpected(hr);
        }
        return owned;
    }
    [[nodiscard]] static std::expected<HString, HRESULT> of_utf8(std::string_view text) {
        return of(utf8::to_wide(text));
    }

    [[nodiscard]] HSTRING get() const { return value_.get(); }

private:
    core::Handle<HSTRING, ::WindowsDeleteString> value_;
};

using com::ComPtr;

} // namespace parvel::notify
