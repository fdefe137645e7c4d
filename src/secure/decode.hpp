#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace parvel::secure {

// A stored blob as text: the bytes unchanged when they are valid UTF-8, else the error's text,
// "invalid utf-8 sequence of N bytes from index I" (N the length of the longest start of a
// valid sequence at I, or 1) or "incomplete utf-8 byte sequence from index I" when the blob
// ends inside a character.
[[nodiscard]] std::expected<std::string, std::string>
decode_utf8(std::span<const std::uint8_t> bytes);

} // namespace parvel::secure
