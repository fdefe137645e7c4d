#pragma once

// Byte-level helpers shared by the URL parser: percent-encoding sets, percent-decoding and
// UTF-8 repair. The parser works on UTF-8 bytes; every set below encodes all bytes >= 0x80,
// so encoding byte by byte equals encoding the code point's UTF-8 form.

#include <cstdint>
#include <string>
#include <string_view>

namespace parvel::url::detail {

enum class EncodeSet : std::uint8_t {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

[[nodiscard]] bool in_encode_set(unsigned char c, EncodeSet set);

// Appends c to out, percent-encoded when it belongs to set.
void append_encoded(std::string& out, unsigned char c, EncodeSet set);
void append_encoded(std::string& out, std::string_view bytes, EncodeSet set);

[[nodiscard]] std::string percent_decode(std::string_view input);

[[nodiscard]] bool is_valid_utf8(std::string_view input);
// Replaces every ill-formed UTF-8 sequence by U+FFFD, one per maximal subpart (the WHATWG
// decoder's behaviour), so text from outside always reaches the parser as valid UTF-8.
[[nodiscard]] std::string repair_utf8(std::string_view input);

} // namespace parvel::url::detail
