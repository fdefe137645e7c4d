#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/reply.hpp"
#include "shell/page_request.hpp"

// The Windows web view's rules that need no Windows header: how a request of the engine becomes a
// PageRequest and a PageResponse the engine's response, where the installed runtime is, and what
// the engine is told at start. Built and tested on every platform.
namespace parvel::shell::win32::webview2 {

// ---- requests and responses ------------------------------------------------------------------

// The requests of the web client's origin the engine hands to us.
inline constexpr std::wstring_view app_request_filter = L"https://app.localhost/*";

// The path a request URI asks for, as sent (percent-encoded), without query or fragment.
[[nodiscard]] std::expected<std::string, std::string> request_path(std::string_view uri);

// Request headers as the engine lists them, name and value, in UTF-8. A header without a name is
// not one.
[[nodiscard]] bridge::Headers
header_list(const std::vector<std::pair<std::wstring, std::wstring>>& pairs);

// The main view's request for `uri`; an empty method is a GET.
[[nodiscard]] std::expected<PageRequest, std::string>
page_request(std::string method, std::string_view uri, bridge::Headers headers, bridge::Bytes body,
             std::string view_uri);

// The status the engine is answered with: a status outside 100-599 is a server error.
[[nodiscard]] int response_status(int status);
// HTTP's reason phrase for a status ("Not Found"); empty for one it does not name.
[[nodiscard]] std::string_view reason_phrase(int status);
// The header block of a response, one "Name: value\r\n" line per header, Content-Type first. A
// header whose name is not a token, or whose value holds a line break or NUL, would break the
// block (or add headers of its own): it is left out.
[[nodiscard]] std::string response_headers(const PageResponse& response);

// ---- the runtime --------------------------------------------------------------------------

// The channels the engine comes in: its own runtime, and the preview builds of the browser it
// belongs to, which carry the same client library. Searched in this order, or the reverse when
// WEBVIEW2_RELEASE_CHANNEL_PREFERENCE is 1.
enum class Channel : std::uint8_t { stable, beta, dev, canary };
inline constexpr std::array<Channel, 4> channels = {Channel::stable, Channel::beta, Channel::dev,
                                                    Channel::canary};

// The channel's application id with the runtime's updater (its client and client-state keys).
[[nodiscard]] std::string_view channel_id(Channel channel);
// The channel's default install folder, the one that holds the version folders, under Program
// Files (x86) for a machine-wide install or under the local application-data folder for one user.
[[nodiscard]] std::string_view channel_folder(Channel channel);

// What one channel's updater keys record at one level (machine or user).
struct ChannelKeys {
    // Clients\{id}: the installed version ("pv") and the folder holding the version folders
    // ("location").
    std::optional<std::string> pv;
    std::optional<std::string> location;
    // ClientState\{id}: the version again, and the version's own folder ("EBWebView").
    std::optional<std::string> state_pv;
    std::optional<std::string> state_folder;
};

// Everything the runtime is looked up in. Paths are Windows paths, in UTF-8.
struct RuntimeSearch {
    // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER and WEBVIEW2_RELEASE_CHANNEL_PREFERENCE.
    std::optional<std::string> browser_folder;
    std::optional<std::string> channel_preference;
    // The running program's folder: a fixed-version runtime may be shipped beside it, and a
    // relative browser folder is taken from it.
    std::string program_folder;
    // Program Files (x86) and the user's local application-data folder.
    std::string program_files_x86;
    std::string local_app_data;
    // Per channel, in the order of `channels`.
    std::array<ChannelKeys, 4> machine;
    std::array<ChannelKeys, 4> user;
    // Whether a file is at this path (a folder there is not one).
    std::function<bool(const std::string& path)> is_file;
};

// The fixed-version runtime a package may ship beside the program, in this folder.
inline constexpr std::string_view shipped_runtime_folder = "WebView2Runtime";

enum class RuntimeKind : std::uint8_t { installed, fixed_version };

struct FoundRuntime {
    // The runtime's own folder (the version folder) and its client library in it.
    std::string folder;
    std::string library;
    RuntimeKind kind = RuntimeKind::installed;
    friend bool operator==(const FoundRuntime&, const FoundRuntime&) = default;
};

inline constexpr char runtime_not_installed[] =
    "the Microsoft Edge WebView2 Runtime is not installed; install it and start Parvel again";

// The runtime the web view starts from, as the engine's documentation orders the search: a
// fixed-version folder named by the environment, else one shipped beside the program, else the
// installed runtime of each channel in turn (machine-wide first, then the user's), found through
// its client key, its client-state key or its default folder, and only where its client library
// is. The error is a text a user can act on.
[[nodiscard]] std::expected<FoundRuntime, std::string> find_runtime(const RuntimeSearch& search);

// The version a key records as installed: none for a missing or empty value, one that is not
// numbers and dots, or one of zeros only ("0.0.0.0", left behind by an uninstall).
[[nodiscard]] std::optional<std::string> installed_version(const std::optional<std::string>& pv);

// The runtime's own folder: the version's folder under `location` (or `location` itself when it
// names that folder already). Windows paths, in UTF-8.
[[nodiscard]] std::string runtime_folder(std::string_view location, std::string_view version);
// The runtime's client library of a 64-bit process inside the runtime's folder.
[[nodiscard]] std::string client_library(std::string_view folder);

// ---- start-up --------------------------------------------------------------------------------

// The colour shown before the page paints, as the engine takes it (alpha, red, green, blue). The
// engine takes only opaque or fully transparent colours: any alpha but 0 is opaque.
struct Colour {
    std::uint8_t a, r, g, b;
    friend bool operator==(const Colour&, const Colour&) = default;
};
[[nodiscard]] Colour background_colour(const std::array<std::uint8_t, 4>& rgba);

// An engine process that took the page with it.
struct ProcessEnd {
    // The browser process, and with it the whole engine: the view must be made again. Otherwise
    // the page's own process, which a reload starts again.
    bool browser = false;
    std::string reason;
    friend bool operator==(const ProcessEnd&, const ProcessEnd&) = default;
};
// Which process a process-failed event of this kind ended; nothing for the kinds the engine
// restarts by itself.
[[nodiscard]] std::optional<ProcessEnd> process_end(int kind);

} // namespace parvel::shell::win32::webview2
