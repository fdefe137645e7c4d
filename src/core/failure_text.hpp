#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How a failed Windows call reads, in every part that makes one. No Windows header: the texts are
// built (and tested) on every platform; only the system's message comes from Windows
// (core/windows/system_message.hpp).
namespace parvel {

// "CreateWindowExW failed (error 1407)": a call that sets the last error.
[[nodiscard]] std::string call_failed(std::string_view call, unsigned long error);

// "SetOverlayIcon failed (0x80004001)": a call that answers an HRESULT.
[[nodiscard]] std::string hresult_failed(std::string_view call, long result);

// The system's message for the code (its trailing line break, spaces and full stop dropped), a
// space and the code in parentheses as 0x and eight upper-case hexadecimal digits: "Class not
// registered (0x80040154)". The code alone, "(0x80040154)", when the system has no message for
// it.
[[nodiscard]] std::string hresult_text(std::string_view message, std::uint32_t code);

} // namespace parvel
