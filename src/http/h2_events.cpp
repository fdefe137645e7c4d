#include "http/h2_events.hpp"

#include <charconv>
#include <initializer_list>

namespace parvel::http {

namespace {

// The decimal number at the start of `text`, which must end there or at a non-digit.
std::optional<std::uint32_t> leading_number(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::uint32_t> opened_stream(std::string_view text) {
    constexpr std::string_view prefix = "Using Stream ID: ";
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    return leading_number(text.substr(prefix.size()));
}

std::optional<std::uint32_t> goaway_last_stream(std::string_view text) {
    bool goaway = false;
    for (std::string_view start : {"recveived GOAWAY, ", "received GOAWAY, "}) {
        goaway = goaway || text.starts_with(start);
    }
    constexpr std::string_view key = "last_stream=";
    const auto at = text.find(key);
    if (!goaway || at == std::string_view::npos) {
        return std::nullopt;
    }
    return leading_number(text.substr(at + key.size()));
}

} // namespace parvel::http
