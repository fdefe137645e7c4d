#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace parvel::secure {

// One key's credential: found by its target name, shown with its user name.
struct Entry {
    std::string target; // the key, ".", then the service name
    std::string user;   // the key
    std::string service;
};

// The credential store's own limits, in UTF-8 bytes: the user name (so the key) and the blob.
inline constexpr std::size_t key_limit = 513;
inline constexpr std::size_t value_limit = 2560;

// The entry of `key` under `service`; the key is used as it comes, dots and all.
[[nodiscard]] Entry make_entry(std::string_view service, std::string_view key);

// "Value of '<name>' is longer than the platform limit of <limit> chars".
[[nodiscard]] std::string limit_text(std::string_view name, std::size_t limit);

// The entry for a key within its limit, or the limit text for the name "user".
[[nodiscard]] std::expected<Entry, std::string> checked_entry(std::string_view service,
                                                              std::string_view key);
// Nothing for a value within its limit, or the limit text for the name "secret".
[[nodiscard]] std::expected<void, std::string> check_value(std::string_view value);

} // namespace parvel::secure
