#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvel::utf8 {

// Code points of a byte string; every invalid sequence becomes U+FFFD.
std::vector<char32_t> decode_lossy(std::string_view bytes);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string from_utf16_lossy(std::u16string_view text);
// UTF-8 to UTF-16; every invalid sequence becomes U+FFFD.
std::u16string to_utf16_lossy(std::string_view bytes);
// The same as the wide string of Windows' "W" calls, whose wchar_t holds one UTF-16 unit.
inline std::wstring to_wide(std::string_view bytes) {
    const std::u16string units = to_utf16_lossy(bytes);
    return {units.begin(), units.end()};
}
void append(std::string& out, char32_t point);
// The Unicode White_Space property.
bool is_white_space(char32_t point);

} // namespace parvel::utf8
