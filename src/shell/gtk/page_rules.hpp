#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/reply.hpp"
#include "core/json.hpp"

// How the page and the native side meet, without any GTK: the asset origin, who a request comes
// from, which endpoint a path names, and the scripts that carry messages to the page.
namespace parvel::shell::gtk {

inline constexpr std::string_view asset_scheme = "app";
inline constexpr std::string_view asset_origin = "app://localhost";

// A URI of the web client's own origin (the asset scheme on its one host).
bool is_local_uri(std::string_view uri);

// The caller of a request that reached the asset scheme: the web view it came from (the main
// one or not), the URI that view shows, and the request's Origin header if it had one.
bridge::Caller caller_of(bool from_main_view, std::string_view view_uri,
                         std::optional<std::string_view> origin);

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
