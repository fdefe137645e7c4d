#include "secure/operations.hpp"

#include "secure/decode.hpp"

namespace parvel::secure {

std::expected<std::optional<std::string>, std::string>
get(CredentialStore& store, std::string_view service, std::string_view key) {
    auto entry = checked_entry(service, key);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    auto stored = store.read(*entry);
    if (!stored) {
        return std::unexpected(failure_text(stored.error()));
    }
    if (!*stored) {
        return std::nullopt;
    }
    auto text = decode_utf8((*stored)->view());
    if (!text) {
        return std::unexpected(text.error());
    }
    return std::move(*text);
}

std::expected<void, std::string> set(CredentialStore& store, std::string_view service,
                                     std::string_view key, std::string_view value) {
    auto entry = checked_entry(service, key);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (auto fits = check_value(value); !fits) {
        return fits;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    if (auto written = store.write(*entry, {bytes, value.size()}); !written) {
        return std::unexpected(failure_text(written.error()));
    }
    return {};
}

std::expected<void, std::string> remove(CredentialStore& store, std::string_view service,
                                        std::string_view key) {
    auto entry = checked_entry(service, key);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (auto removed = store.remove(*entry); !removed) {
        return std::unexpected(failure_text(removed.error()));
    }
    return {};
}

} // namespace parvel::secure
