#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvel::utf8 {

// Code points of a byte string; every invalid sequence becomes U+FFFD.
std::vector<char32_t> decode_lossy(std::string_view bytes);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string from_utf16_lossy(std::u16string_view text);
void append(std::string& out, char32_t point);
// The Unicode White_Space property.
bool is_white_space(char32_t point);

} // namespace parvel::utf8
