#pragma once

// Which URLs the network bridge may reach and which redirects it may follow: only the API
// origins, compared by origin key, where ws and wss count as http and https.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parvel/build_config.hpp"
#include "url/url.hpp"

namespace parvel::net {

inline constexpr std::size_t MAX_REDIRECTS = 5;

// "scheme://host:port" with ws/wss mapped to http/https and the default port filled in;
// nothing for other schemes and for URLs without a host.
[[nodiscard]] std::optional<std::string> origin_key(const url::Url& u);

// True when u's origin key equals that of one of the URLs in `list` (split at any Unicode
// white space; words that do not parse or have no key are skipped).
[[nodiscard]] bool is_listed(std::string_view list, const url::Url& u);

// Parses `text` and admits it only inside `api_origins`. Errors: "invalid url: <parser
// error>" or "blocked: <host or ?> is not an Parvel host".
[[nodiscard]] std::expected<url::Url, std::string>
check_api_url(std::string_view text, std::string_view api_origins = build::api_origins);

// Decides one redirect. `previous` holds the request's URL and every redirect target followed
// so far, oldest first. Nothing means follow; otherwise the refusal message.
[[nodiscard]] std::optional<std::string>
redirect_policy(const url::Url& next, std::span<const url::Url> previous,
                std::string_view api_origins = build::api_origins);

} // namespace parvel::net
