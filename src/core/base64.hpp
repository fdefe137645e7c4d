#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parvel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// The strict inverse of base64_encode (RFC 4648, standard alphabet): a length that is a multiple
// of four, no white space, "=" only as the one or two last characters where the bytes run out,
// and unused bits zero. Anything else is nullopt.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace parvel
