/*
 * Builds the header list that a request is sent with from the one the web client gave. A first
 * pass over the given pairs settles whether an origin header is due; a second checks, lower-cases
 * and copies the pairs. The origin and the default language are appended last, and the first bad
 * name or value fails the whole list.
 */
#include "http/request_rules.hpp"

#include <algorithm>
#include <array>

#include "core/ascii.hpp"

namespace parvel::http {
namespace {

constexpr std::array<std::string_view, 8> owned_names{
    "origin",         "referer",           "cookie",          "host", "connection",
    "content-length", "transfer-encoding", "accept-encoding",
};

// Compared with the whole path, so a longer path that begins with one of these does not match.
constexpr std::array<std::string_view, 5> auth_paths{
    "/v1/auth/register",
    "/v1/auth/email/verify",
    "/v1/auth/email/resend",
    "/v1/auth/password/reset/request",
    "/v1/auth/password/reset/confirm",
};

} // namespace

std::expected<HeaderPairs, std::string> request_headers(const HeaderPairs& given,
                                                        const url::Url& target,
                                                        std::string_view web_origin,
                                                        std::string_view language) {
    // The first "origin" pair decides, and only with the web app's exact origin on an auth path.
    bool send_origin = false;
    for (const auto& [name, value] : given) {
        if (ascii::to_lower(name) == "origin" && value == web_origin) {
            send_origin = std::ranges::find(auth_paths, target.pathname()) != auth_paths.end();
            break;
        }
    }
    HeaderPairs out;
    bool has_language = false;
    for (const auto& [name, value] : given) {
        if (!ascii::is_token(name)) {
            return std::unexpected(std::string("invalid HTTP header name"));
        }
        std::string key = ascii::to_lower(name);
        // Skipped before the value check: a bad value under an owned name is dropped with it and
        // does not fail the request.
        if (std::ranges::find(owned_names, key) != owned_names.end()) {
            continue;
        }
        if (!ascii::all_visible_or_tab(value)) {
            return std::unexpected(std::string("failed to parse header value"));
        }
        // Has to come before the next line, which moves key away.
        has_language = has_language || key == "accept-language";
        out.emplace_back(std::move(key), value);
    }
    // The loop dropped every given "origin" as an owned name, so this adds the only one.
    if (send_origin) {
        out.emplace_back("origin", std::string(web_origin));
    }
    if (!has_language) {
        out.emplace_back("accept-language", std::string(language));
    }
    return out;
}

} // namespace parvel::http
