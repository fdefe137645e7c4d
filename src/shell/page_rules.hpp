#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/reply.hpp"
#include "core/json.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/page_request.hpp"

// How the page and the native side meet, whatever the engine: which URIs are the web client's
// origin, who a request comes from, which endpoint a path names, and the scripts that carry
// messages to the page.
namespace parvel::shell {

// The web client's origin where the engine serves the app's own scheme (WebKitGTK), and where
// it serves a host of https instead (the Windows web view).
inline constexpr std::string_view scheme_origin = "app://localhost";
inline constexpr std::string_view host_origin = "https://app.localhost";

// The policy of answers that the shell gives without the web client's own (none set yet, or an
// answer the engine's code makes itself): nothing may load, run or connect.
inline constexpr std::string_view refusal_policy =
    "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A plain-text answer the engine's code gives without the page bridge (a request it cannot
// convert, an answer that never came), under the refusal policy.
[[nodiscard]] PageResponse refusal_response(int status, std::string_view text);

// A URI of `origin`: its scheme, host and port, and no user name or password.
[[nodiscard]] bool is_local_uri(std::string_view origin, std::string_view uri);

// Every command call and raw-message fetch of the page's runtime carries this header. A page
// can only add it to a CORS request: a no-cors fetch, a form, an image or a frame cannot, and
// those reach the handler without an Origin header even from an opaque-origin frame. A CORS
// request of any other origin carries that origin.
inline constexpr std::string_view bridge_header = "X-Parvel-Bridge";
inline constexpr std::string_view bridge_header_value = "1";

// What the engine's request handler knows of a request's sender.
struct RequestFrom {
    // The web view it came from is the main one.
    bool main_view = false;
    // The URI that view shows.
    std::string_view view_uri;
    // The request's Origin header and bridge header, where present.
    std::optional<std::string_view> origin;
    std::optional<std::string_view> bridge_mark;
};

// The engine's script-message channels, where it has them (WebKitGTK): the runtime posts calls
// that want an answer on the first, calls that need none on the second. A message on either
// costs one trip from the web process instead of a fetch's two each way.
inline constexpr std::string_view call_channel = "parvelCall";
inline constexpr std::string_view post_channel = "parvelPost";

// What the engine knows of a message posted on those channels: the view whose channel it came
// on and whether that view shows the web client (`is_local_uri` of its URI). It says nothing of
// the frame, and the channels exist in every frame of the view, so the message must carry the key
// that only the runtime of the web client's top document is given (`runtime_script`).
struct MessageFrom {
    bool main_view = false;
    bool view_local = false;
    // The message carried the runtime's key.
    bool key_matches = false;
};

// Window `main` when the message came on the main view's channel; local only when that view
// shows the web client and the message carried the key.
[[nodiscard]] bridge::Caller caller_of(const MessageFrom& from);

// Compares a given key with the runtime's in a time that does not depend on where they differ.
[[nodiscard]] bool same_key(std::string_view given, std::string_view key);

// A fresh random key for the runtime's messages: 32 hexadecimal digits.
[[nodiscard]] std::string new_message_key();

// The caller of a request of the web client's origin `origin`: window `main` when it came from
// the main view; local only when that view shows the web client, the request carries the bridge
// header, and any Origin it has is `origin`. The engines tell the handler nothing of the frame,
// so a same-origin frame of the page counts as the page (it can script the page anyway).
// `cross_origin`: the page calls an origin other than its own (a dev server's page calling the
// app's scheme), so its every call is a CORS request naming `origin`; one without an Origin
// came from a document of the called origin, a frame, and is not the web client's.
[[nodiscard]] bridge::Caller caller_of(std::string_view origin, const RequestFrom& from,
                                       bool cross_origin = false);

// Paths of the web client's origin that are not files:
//   POST /ipc/<command, percent-encoded>   an invoke call
//   GET  /ipc-message/<n>                  the bytes of raw channel message n
//   POST /ipc-batch                        several invoke calls in one request, run in order
struct Endpoint {
    enum Kind { asset, invoke, raw_message, batch, bad } kind = asset;
    std::string command;
    std::uint64_t message = 0;
};
[[nodiscard]] Endpoint endpoint_of(std::string_view path);

// The value of header `name`, whatever the case of its name. A header given more than once
// reads as its values joined by ", ", as HTTP combines them: a repeated single-valued header
// (Origin, the bridge header) then matches nothing.
[[nodiscard]] std::optional<std::string> header_value(const bridge::Headers& headers,
                                                      std::string_view name);

// A Content-Type value whose media type, parameters aside, is exactly "application/json".
[[nodiscard]] bool is_json_content_type(std::string_view value);

// How a navigation of the page came about, as far as a new window is concerned.
struct NavigationInput {
    // A click (or Enter) on a link, rather than a script, a form or a reload.
    bool link = false;
    // The mouse button: 0 for none (a key), 1 left, 2 middle, 3 right.
    unsigned button = 0;
    bool ctrl = false;
    bool shift = false;
};

// A link followed with the middle button, or with Ctrl or Shift held, asks for a new window or
// tab, as browsers read it, though the engine reports it as a navigation of this page. It then
// goes to the new-window handler: the page itself stays.
[[nodiscard]] bool asks_for_new_window(const NavigationInput& input);

// Script that hands a JSON message to page channel `channel`.
// The page's side of the bridge (the packed "/parvel.js"), to run in every document before its
// own scripts: only a document of `origin`, the web client's, takes it up, and only it learns
// `message_key`, which its messages on the engine's channels carry. Empty when the build packed
// no runtime.
[[nodiscard]] std::string runtime_script(std::string_view origin, std::string_view message_key);

[[nodiscard]] std::string channel_script(std::uint32_t channel, const Json& message);
// Script that tells page channel `channel` to fetch raw message `message`.
[[nodiscard]] std::string raw_channel_script(std::uint32_t channel, std::uint64_t message);

} // namespace parvel::shell
