#include "secure/entry.hpp"

namespace parvel::secure {

Entry make_entry(std::string_view service, std::string_view key) {
    std::string target;
    target.reserve(key.size() + 1 + service.size());
    target.append(key).append(".").append(service);
    return {.target = std::move(target), .user = std::string(key), .service = std::string(service)};
}

std::string limit_text(std::string_view name, std::size_t limit) {
    std::string text = "Value of '";
    text.append(name).append("' is longer than the platform limit of ");
    text.append(std::to_string(limit)).append(" chars");
    return text;
}

std::expected<Entry, std::string> checked_entry(std::string_view service, std::string_view key) {
    if (key.size() > key_limit) {
        return std::unexpected(limit_text("user", key_limit));
    }
    return make_entry(service, key);
}

std::expected<void, std::string> check_value(std::string_view value) {
    if (value.size() > value_limit) {
        return std::unexpected(limit_text("secret", value_limit));
    }
    return {};
}

} // namespace parvel::secure
