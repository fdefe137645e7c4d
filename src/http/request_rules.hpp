#pragma once

// What the web client may put into a request: method and header checks, the names the native
// side owns, and the origin header of the sign-up and recovery endpoints.

#include <expected>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "url/url.hpp"

namespace parvel::http {

// The request's header list: names checked and lower-cased, the eight names the native side
// owns dropped, values checked (visible ASCII and tab), repeated names kept in order; then the
// origin header where the rule allows it and the language when the client gave none.
// Errors: "invalid HTTP header name", "failed to parse header value".
std::expected<HeaderPairs, std::string> request_headers(const HeaderPairs& given,
                                                        const url::Url& target,
                                                        std::string_view web_origin,
                                                        std::string_view language);

} // namespace parvel::http
