#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace parvel::notify {

// SipHash-1-3: one compression round per 8-byte block, three finalization rounds.
[[nodiscard]] std::uint64_t siphash13(const std::array<std::uint8_t, 16>& key,
                                      std::span<const std::uint8_t> bytes);

// The tag of a notification id: SipHash-1-3 with an all-zero key over the id's UTF-8 bytes and
// one byte 0xFF, as 16 lower-case hexadecimal digits. Stable across runs and platforms, so a
// later run finds what an earlier one showed.
[[nodiscard]] std::string note_tag(std::string_view id);

} // namespace parvel::notify
