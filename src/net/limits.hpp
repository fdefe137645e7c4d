#pragma once

// Limits that both bridges apply to what a server sends, so that the HTTP and the WebSocket
// side accept the same answers.

#include <cstddef>

namespace parvel::net {

// The most bytes of response head (status line and every header field, informational answers
// included) accepted from a server, by the HTTP client and the WebSocket handshake alike. It is
// also Debian's libcurl 7.88 limit, which the HTTP client checks before curl does.
inline constexpr std::size_t RESPONSE_HEAD_LIMIT = 300 * 1024;

// The most bytes of request head (request line and header lines) the HTTP bridge sends: libcurl
// 7.88 builds the head in a buffer of this size; a longer head is refused before curl sees it.
inline constexpr std::size_t REQUEST_HEAD_LIMIT = 1 << 20;

} // namespace parvel::net
