#pragma once

// Limits that both bridges apply to what a server sends, so that the HTTP and the WebSocket
// side accept the same answers.

#include <cstddef>

namespace parvel::net {

// The most bytes of response head (status line and every header field) accepted from a server:
// libcurl 7.88's total response-header limit, so a WebSocket upgrade answer may be as large as
// any answer the HTTP bridge takes.
inline constexpr std::size_t RESPONSE_HEAD_LIMIT = 300 * 1024;

} // namespace parvel::net
