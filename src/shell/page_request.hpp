#pragma once

#include <cstddef>
#include <string>

#include "bridge/reply.hpp"

// A request of the main web view to the web client's own origin, and its answer, in the shape
// every engine's handler can give and take: the asset files, the invoke calls and the raw channel
// messages are answered from these alone.
namespace parvel::shell {

// The largest body of an invoke call. The web client sends uploads in chunks of 512 KiB and
// 1 MiB and its other calls are small; a body far beyond that is refused before it is read
// whole, so a page cannot make the program hold gigabytes.
inline constexpr std::size_t max_invoke_body = std::size_t{16} << 20;

struct PageRequest {
    std::string method = "GET";
    // The URL's path as sent (percent-encoded), without query or fragment.
    std::string path;
    bridge::Headers headers;
    bridge::Bytes body;
    // The body was over `max_invoke_body` and was not read (`body` is empty).
    bool body_too_large = false;
    // The request came from the main web view, which shows `view_uri`.
    bool main_view = false;
    std::string view_uri;
};

// A message posted on one of the engine's script-message channels of the main web view.
struct PageMessage {
    // The channel is the main web view's, which shows `view_uri`.
    bool main_view = false;
    std::string view_uri;
    // What the page posted: JSON text.
    std::string text;
};

struct PageResponse {
    int status = 200;
    std::string content_type;
    bridge::Bytes body;
    // Every header besides Content-Type.
    bridge::Headers headers;
};

} // namespace parvel::shell
