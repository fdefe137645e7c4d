#pragma once

// The system's message for an error code, for every Windows part that shows one.
#include <string>
#include <string_view>
#include <windows.h>

#include "core/failure_text.hpp"
#include "core/handle.hpp"
#include "core/utf8.hpp"

namespace parvel {

// The message as UTF-8 without its trailing line break and spaces; empty when the system has
// none for the code.
[[nodiscard]] inline std::string system_message(DWORD code) {
    core::Handle<wchar_t*, ::LocalFree> buffer;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::wstring_view message;
    if (length != 0 && buffer) {
        message = std::wstring_view(buffer.get(), length);
    }
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    return utf8::from_wide(message);
}

// hresult_text with the system's message for `code`.
[[nodiscard]] inline std::string hresult_message(HRESULT code) {
    return hresult_text(system_message(static_cast<DWORD>(code)), static_cast<std::uint32_t>(code));
}

} // namespace parvel
