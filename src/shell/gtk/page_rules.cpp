#include "shell/gtk/page_rules.hpp"

#include <charconv>

#include "url/url.hpp"

namespace parvel::shell::gtk {
namespace {

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size() ||
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr !=
                text.data() + i + 3) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

} // namespace

bool is_local_uri(std::string_view uri) {
    auto u = url::parse(uri);
    return u && u->scheme() == asset_scheme && u->hostname() == "localhost" && !u->port() &&
           u->username().empty() && u->password().empty();
}

bridge::Caller caller_of(const RequestFrom& from) {
    bridge::Caller caller;
    caller.window = from.main_view ? "main" : "";
    caller.local = is_local_uri(from.view_uri) && from.bridge_mark == bridge_header_value &&
                   (!from.origin || *from.origin == asset_origin);
    return caller;
}

Endpoint endpoint_of(std::string_view path) {
    constexpr std::string_view invoke = "/ipc/";
    constexpr std::string_view message = "/ipc-message/";
    if (path.starts_with(invoke)) {
        auto command = percent_decode(path.substr(invoke.size()));
        if (!command || command->empty()) {
            return {Endpoint::bad};
        }
        return {Endpoint::invoke, std::move(*command)};
    }
    if (path.starts_with(message)) {
        auto digits = path.substr(message.size());
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
            return {Endpoint::bad};
        }
        return {Endpoint::raw_message, {}, n};
    }
    return {Endpoint::asset};
}

std::string channel_script(std::uint32_t channel, const Json& message) {
    // ASCII-only JSON is a valid script literal whatever the text holds.
    return "window.__parvelChannel&&window.__parvelChannel(" + std::to_string(channel) + "," +
           message.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
}

std::string raw_channel_script(std::uint32_t channel, std::uint64_t message) {
    return "window.__parvelChannel&&window.__parvelChannel(" + std::to_string(channel) +
           ",undefined," + std::to_string(message) + ")";
}

} // namespace parvel::shell::gtk
