#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/reply.hpp"
#include "core/json.hpp"
#include "shell/asset_scheme.hpp"

// How the page and the native side meet, without any GTK: the asset origin, who a request comes
// from, which endpoint a path names, and the scripts that carry messages to the page.
namespace parvel::shell::gtk {

using shell::asset_scheme;
inline constexpr std::string_view asset_origin = "app://localhost";

// A URI of the web client's own origin (the asset scheme on its one host).
bool is_local_uri(std::string_view uri);

// Every command call and raw-message fetch of the page's runtime carries this header. A page
// can only add it to a CORS request: a no-cors fetch, a form, an image or a frame cannot, and
// those reach the scheme without an Origin header even from an opaque-origin frame. A CORS
// request of any other origin carries that origin.
inline constexpr std::string_view bridge_header = "X-Parvel-Bridge";
inline constexpr std::string_view bridge_header_value = "1";

// What the scheme handler knows of a request's sender.
struct RequestFrom {
    // The web view it came from is the main one.
    bool main_view = false;
    // The URI that view shows.
    std::string_view view_uri;
    // The request's Origin header and bridge header, where present.
    std::optional<std::string_view> origin;
    std::optional<std::string_view> bridge_mark;
};

// The caller of a request that reached the asset scheme: window `main` when it came from the
// main view; local only when that view shows the web client, the request carries the bridge
// header, and any Origin it has is the asset origin. WebKit tells the scheme handler nothing of
// the frame, so a same-origin frame of the page counts as the page (it can script the page
// anyway).
[[nodiscard]] bridge::Caller caller_of(const RequestFrom& from);

// Paths of the asset origin that are not files:
//   POST /ipc/<command, percent-encoded>   an invoke call
//   GET  /ipc-message/<n>                  the bytes of raw channel message n
struct Endpoint {
    enum Kind { asset, invoke, raw_message, bad } kind = asset;
    std::string command;
    std::uint64_t message = 0;
};
Endpoint endpoint_of(std::string_view path);

// Script that hands a JSON message to page channel `channel`.
std::string channel_script(std::uint32_t channel, const Json& message);
// Script that tells page channel `channel` to fetch raw message `message`.
std::string raw_channel_script(std::uint32_t channel, std::uint64_t message);

} // namespace parvel::shell::gtk
