/*
 * Decides, from plain strings and flags, whether a request or message comes from the web client
 * and what its path asks for, and builds the scripts that answer the page. The functions keep no
 * state between calls, so an engine's handler passes in everything it knows of the sender. A
 * request's headers are looked up first, then weighed with the view's URI to give a caller.
 * Messages on script channels carry no headers and are judged by a key instead, which is generated
 * here and embedded in the runtime script.
 */
#include "shell/page_rules.hpp"

#include <charconv>
#include <random>

#include "core/ascii.hpp"
#include "shell/assets/assets.hpp"
#include "url/url.hpp"

namespace parvel::shell {
namespace {

// Decodes in one pass, so "%2541" gives "%41" and not "A". A malformed escape fails the whole text
// rather than being kept literally.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // Both digits must exist and be consumed: "%4" fails the length test, and "%4g" stops the
        // parse after one digit.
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

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t";
    auto start = text.find_first_not_of(space);
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

} // namespace

// A URI or origin that doesn't parse is never local. The path, query and fragment play no part.
bool is_local_uri(std::string_view origin, std::string_view uri) {
    auto o = url::parse(origin);
    auto u = url::parse(uri);
    // The parser drops a scheme's default port, so "https://app.localhost:443" is the origin
    // itself; hosts of a scheme that is not special keep their case and must match as written.
    return o && u && u->scheme() == o->scheme() && u->hostname() == o->hostname() &&
           u->port() == o->port() && u->username().empty() && u->password().empty();
}

bridge::Caller caller_of(std::string_view origin, const RequestFrom& from, bool cross_origin) {
    bridge::Caller caller;
    caller.window = from.main_view ? "main" : "";
    // A missing bridge header is an empty optional, which compares unequal to the value, so the
    // caller is not local. A missing Origin is accepted only when the page calls its own origin.
    caller.local = is_local_uri(origin, from.view_uri) && from.bridge_mark == bridge_header_value &&
                   (from.origin ? *from.origin == origin : !cross_origin);
    return caller;
}

bridge::Caller caller_of(const MessageFrom& from) {
    bridge::Caller caller;
    caller.window = from.main_view ? "main" : "";
    caller.local = from.key_matches && from.view_local;
    return caller;
}

// An empty key matches nothing, not even an empty given key. Only the length check returns early;
// after it, differences are gathered over every byte.
bool same_key(std::string_view given, std::string_view key) {
    if (given.size() != key.size() || key.empty()) {
        return false;
    }
    unsigned char differ = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        differ |= static_cast<unsigned char>(given[i] ^ key[i]);
    }
    return differ == 0;
}

std::string new_message_key() {
    // The system's entropy source (getrandom on Linux, RtlGenRandom under MinGW's libstdc++).
    std::random_device source;
    constexpr std::string_view digits = "0123456789abcdef";
    std::string key;
    for (int word = 0; word < 4; ++word) {
        // Each word gives eight digits, lowest four bits first: 0x1a becomes "a1000000". Four
        // words make the 32 digits.
        auto bits = static_cast<std::uint32_t>(source());
        for (int i = 0; i < 8; ++i, bits >>= 4) {
            key += digits[bits & 0xf];
        }
    }
    return key;
}

Endpoint endpoint_of(std::string_view path) {
    constexpr std::string_view invoke = "/ipc/";
    constexpr std::string_view message = "/ipc-message/";
    // Matched whole, so "/ipc-batch/" falls through to the asset case.
    if (path == "/ipc-batch") {
        return {Endpoint::batch};
    }
    if (path.starts_with(invoke)) {
        // The prefix is removed before decoding, so an encoded slash stays in the command:
        // "/ipc/a%2Fb" names "a/b".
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
        // The number must fill the rest of the path and fit 64 bits: "42" is message 42, while
        // "42x", "-1" and an overflowing number are bad.
        if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
            return {Endpoint::bad};
        }
        return {Endpoint::raw_message, {}, n};
    }
    return {Endpoint::asset};
}

std::optional<std::string> header_value(const bridge::Headers& headers, std::string_view name) {
    std::optional<std::string> value;
    for (const auto& [key, given] : headers) {
        if (!ascii::iequals(key, name)) {
            continue;
        }
        if (value) {
            *value += ", ";
            *value += given;
        } else {
            value = given;
        }
    }
    return value;
}

bool is_json_content_type(std::string_view value) {
    // Without a ';' the search gives npos and the whole value is taken. "application/json;
    // charset=utf-8" passes.
    return trim(value.substr(0, value.find(';'))) == "application/json";
}

std::string runtime_script(std::string_view origin, std::string_view message_key) {
    const Asset* asset = find_asset(web_assets(), "/parvel.js");
    if (!asset) {
        return {};
    }
    auto source = inflate_asset(*asset);
    if (!source) {
        return {};
    }
    // A frame of another origin, or a page the view was sent to, gets nothing of it. The key is
    // a constant of this block: no other script of the document can name it.
    return "if (location.origin === " + Json(std::string(origin)).dump() + ") {\n" +
           "const __parvelMessageKey = " + Json(std::string(message_key)).dump() + ";\n" +
           std::string(source->begin(), source->end()) + "\n}\n";
}

// The leading test makes the script do nothing in a document where the runtime did not run.
// Invalid UTF-8 is replaced, where the default handler would throw.
std::string channel_script(std::uint32_t channel, const Json& message) {
    // ASCII-only JSON is a valid script literal whatever the text holds.
    return "window.__parvelChannel&&window.__parvelChannel(" + std::to_string(channel) + "," +
           message.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
}

// The JSON argument is passed as undefined, and the message number comes third.
std::string raw_channel_script(std::uint32_t channel, std::uint64_t message) {
    return "window.__parvelChannel&&window.__parvelChannel(" + std::to_string(channel) +
           ",undefined," + std::to_string(message) + ")";
}

PageResponse refusal_response(int status, std::string_view text) {
    return {.status = status,
            .content_type = "text/plain; charset=utf-8",
            .body = bridge::Bytes(text.begin(), text.end()),
            .headers = {{"X-Content-Type-Options", "nosniff"},
                        {"Content-Security-Policy", std::string(refusal_policy)}}};
}

// Ctrl or Shift counts only together with a link, so a form sent with Ctrl held stays in this
// page.
bool asks_for_new_window(const NavigationInput& input) {
    return input.link && (input.button == 2 || input.ctrl || input.shift);
}

} // namespace parvel::shell
