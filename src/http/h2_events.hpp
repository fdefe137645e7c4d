#pragma once

// What libcurl 7.88 tells of an HTTP/2 connection only in its verbose text: the stream a
// request was given, and the last stream a GOAWAY says the server processed. It has no other
// way to say either (no stream id, no GOAWAY in its informational API), and without them a
// request refused by a GOAWAY cannot be told from one the server may have acted on.

#include <cstdint>
#include <optional>
#include <string_view>

namespace parvel::http {

// "Using Stream ID: 2069 (easy handle 0x…)": the stream a request was sent on.
[[nodiscard]] std::optional<std::uint32_t> opened_stream(std::string_view text);

// "recveived GOAWAY, error=2, last_stream=2067" (7.88's spelling; the corrected one too): the
// highest stream the server may have processed. Requests on higher streams it never saw
// (RFC 9113, 6.8) and may be sent again.
[[nodiscard]] std::optional<std::uint32_t> goaway_last_stream(std::string_view text);

} // namespace parvel::http
