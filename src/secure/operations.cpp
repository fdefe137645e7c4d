#include "secure/operations.hpp"

#include "secure/decode.hpp"

namespace parvel::secure {

std::expected<std::optional<std::string>, std::string>
get(CredentialStore& store, std::string_view service, std::string_view key) {
    auto entry = checked_entry(service, key);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    return read_text(store.read(*entry));
}

std::expected<std::optional<std::string>, std::string> read_text(ReadAnswer stored) {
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

std::expected<void, std::string> write_text(const WriteAnswer& written) {
    if (!written) {
        return std::unexpected(failure_text(written.error()));
    }
    return {};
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
    return write_text(store.write(*entry, {bytes, value.size()}));
}

std::expected<void, std::string> remove(CredentialStore& store, std::string_view service,
                                        std::string_view key) {
    auto entry = checked_entry(service, key);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    return write_text(store.remove(*entry));
}

} // namespace parvel::secure
