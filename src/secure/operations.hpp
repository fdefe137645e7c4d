#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "secure/store.hpp"

namespace parvel::secure {

// What secure_get, secure_set and secure_remove do, blocking, with their rejection texts. The
// key is checked first and an over-long one touches nothing.
[[nodiscard]] std::expected<std::optional<std::string>, std::string>
get(CredentialStore& store, std::string_view service, std::string_view key);
[[nodiscard]] std::expected<void, std::string> set(CredentialStore& store, std::string_view service,
                                                   std::string_view key, std::string_view value);
[[nodiscard]] std::expected<void, std::string>
remove(CredentialStore& store, std::string_view service, std::string_view key);

} // namespace parvel::secure
