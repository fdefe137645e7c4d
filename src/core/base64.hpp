#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parvel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Standard alphabet with padding; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace parvel
