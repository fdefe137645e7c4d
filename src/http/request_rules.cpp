#include "http/request_rules.hpp"

#include <algorithm>
#include <array>

namespace parvel::http {
namespace {

constexpr std::array<std::string_view, 8> owned_names{
    "origin",         "referer",           "cookie",          "host", "connection",
    "content-length", "transfer-encoding", "accept-encoding",
};

constexpr std::array<std::string_view, 5> auth_paths{
    "/v1/auth/register",
    "/v1/auth/email/verify",
    "/v1/auth/email/resend",
    "/v1/auth/password/reset/request",
    "/v1/auth/password/reset/confirm",
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return out;
}

bool valid_value(std::string_view value) {
    return std::ranges::all_of(
        value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

} // namespace

bool is_token(std::string_view text) {
    static constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               marks.find(c) != std::string_view::npos;
    });
}

std::expected<HeaderPairs, std::string> request_headers(const HeaderPairs& given,
                                                        const url::Url& target,
                                                        std::string_view web_origin,
                                                        std::string_view language) {
    // The first "origin" pair decides, and only with the web app's exact origin on an auth path.
    bool send_origin = false;
    for (const auto& [name, value] : given) {
        if (lower(name) == "origin" && value == web_origin) {
            send_origin = std::ranges::find(auth_paths, target.pathname()) != auth_paths.end();
            break;
        }
    }
    HeaderPairs out;
    bool has_language = false;
    for (const auto& [name, value] : given) {
        if (!is_token(name)) {
            return std::unexpected(std::string("invalid HTTP header name"));
        }
        std::string key = lower(name);
        if (std::ranges::find(owned_names, key) != owned_names.end()) {
            continue;
        }
        if (!valid_value(value)) {
            return std::unexpected(std::string("failed to parse header value"));
        }
        has_language = has_language || key == "accept-language";
        out.emplace_back(std::move(key), value);
    }
    if (send_origin) {
        out.emplace_back("origin", std::string(web_origin));
    }
    if (!has_language) {
        out.emplace_back("accept-language", std::string(language));
    }
    return out;
}

} // namespace parvel::http
