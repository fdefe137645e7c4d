#pragma once

// The URL host parser: domains (through IDNA), IPv4 in all the legacy number forms, IPv6 and
// the opaque hosts of non-special schemes. Results are the serialised host text.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::url::detail {

enum class HostError : std::uint8_t {
    empty_host,
    invalid_idn,
    invalid_ipv4,
    invalid_ipv6,
    invalid_domain_character,
};

[[nodiscard]] std::expected<std::string, HostError> parse_host(std::string_view input,
                                                               bool is_opaque);

[[nodiscard]] std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
[[nodiscard]] std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

} // namespace parvel::url::detail
