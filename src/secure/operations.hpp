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

// The store's answers as the commands give them: a read decoded as UTF-8, and each failure's
// rejection text.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_text(ReadAnswer stored);
[[nodiscard]] std::expected<void, std::string> write_text(const WriteAnswer& written);

} // namespace parvel::secure
