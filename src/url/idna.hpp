#pragma once

// Domain to ASCII (UTS #46 non-transitional processing, as the URL parser uses it), built on
// libidn2 with the corrections listed in idna.cpp.

#include <optional>
#include <string>
#include <string_view>

namespace parvel::url::detail {

// `domain` is valid UTF-8 without NUL bytes. Returns the ASCII form, or nothing when the
// domain is not a valid international domain name. The result may still hold characters a
// host forbids; the caller checks those.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);

// RFC 3492 Punycode over code points; nothing on malformed input, overflow, or input longer
// than 4096 code points (the coding is quadratic).
[[nodiscard]] std::optional<std::u32string> punycode_decode(std::string_view input);
[[nodiscard]] std::optional<std::string> punycode_encode(std::u32string_view input);

[[nodiscard]] std::u32string utf8_to_utf32(std::string_view valid_utf8);
[[nodiscard]] std::string utf32_to_utf8(std::u32string_view text);

} // namespace parvel::url::detail
