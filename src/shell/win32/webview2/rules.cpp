#include "shell/win32/webview2/rules.hpp"

#include <algorithm>
#include <vector>

#include "core/utf8.hpp"
#include "net/status.hpp"
#include "url/url.hpp"

namespace parvel::shell::win32::webview2 {
namespace {

// RFC 9110's token characters: a header name of any other byte is not a header.
bool is_token(std::string_view name) {
    constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::ranges::all_of(name, [specials](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               specials.find(c) != std::string_view::npos;
    });
}

bool fits_one_line(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

std::string_view without_trailing_separators(std::string_view path) {
    while (!path.empty() && is_separator(path.back())) {
        path.remove_suffix(1);
    }
    return path;
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string path(without_trailing_separators(folder));
    path += '\\';
    path += name;
    return path;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// C:\… or \\server\… (or \… on the current drive): a path that does not hang off the program's
// folder.
bool is_absolute(std::string_view path) {
    const bool drive = path.size() >= 3 && path[1] == ':' && is_separator(path[2]) &&
                       ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    return drive || (!path.empty() && is_separator(path[0]));
}

// Microsoft Edge's own install (…\Edge\Application\…), which the engine refuses to run as a
// fixed-version runtime.
bool is_browser_install(std::string_view path) {
    std::string folded;
    folded.reserve(path.size() + 1);
    for (const char c : path) {
        folded += c == '/' ? '\\' : lower(c);
    }
    folded += '\\';
    return folded.find("\\edge\\application\\") != std::string::npos;
}

std::string_view channel_name(Channel channel) {
    switch (channel) {
    case Channel::stable:
        return "Microsoft Edge WebView2 Runtime";
    case Channel::beta:
        return "Microsoft Edge Beta";
    case Channel::dev:
        return "Microsoft Edge Dev";
    case Channel::canary:
        return "Microsoft Edge Canary";
    }
    return {};
}

// A runtime whose version is recorded but whose client library is not there.
struct Incomplete {
    Channel channel;
    std::string version;
    std::string library;
};

// One channel at one level: the first of its recorded places that holds the client library.
std::optional<FoundRuntime> installed_at(const ChannelKeys& keys, std::string_view root,
                                         Channel channel, const RuntimeSearch& search,
                                         std::optional<Incomplete>& incomplete) {
    const auto version = installed_version(keys.pv);
    const auto state_version = installed_version(keys.state_pv);
    std::vector<std::pair<std::string, std::string>> places; // version, folder
    if (version && keys.location && !keys.location->empty()) {
        places.emplace_back(*version, runtime_folder(*keys.location, *version));
    }
    // The client-state key names the version's folder itself. An uninstall may leave the key
    // behind with its version cleared, so a cleared version there rules the folder out too.
    if (keys.state_folder && !keys.state_folder->empty() &&
        (state_version || !keys.state_pv || keys.state_pv->empty())) {
        places.emplace_back(state_version.value_or(version.value_or("")),
                            std::string(without_trailing_separators(*keys.state_folder)));
    }
    if (!root.empty()) {
        const std::string base = joined(root, channel_folder(channel));
        for (const auto& known : {version, state_version}) {
            if (known) {
                places.emplace_back(*known, joined(base, *known));
            }
        }
    }
    for (auto& [known, folder] : places) {
        std::string library = client_library(folder);
        if (search.is_file && search.is_file(library)) {
            return FoundRuntime{std::move(folder), std::move(library), RuntimeKind::installed};
        }
        if (!incomplete && !known.empty()) {
            incomplete = Incomplete{channel, known, std::move(library)};
        }
    }
    return std::nullopt;
}

} // namespace

std::expected<std::string, std::string> request_path(std::string_view uri) {
    auto parsed = url::parse(uri);
    if (!parsed) {
        return std::unexpected("the request's URI is not a URL: " + parsed.error());
    }
    return parsed->pathname();
}

bridge::Headers header_list(const std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
    bridge::Headers headers;
    headers.reserve(pairs.size());
    for (const auto& [name, value] : pairs) {
        if (!name.empty()) {
            headers.emplace_back(utf8::from_wide(name), utf8::from_wide(value));
        }
    }
    return headers;
}

std::expected<PageRequest, std::string> page_request(std::string method, std::string_view uri,
                                                     bridge::Headers headers, bridge::Bytes body,
                                                     std::string view_uri) {
    auto path = request_path(uri);
    if (!path) {
        return std::unexpected(path.error());
    }
    PageRequest request;
    if (!method.empty()) {
        request.method = std::move(method);
    }
    request.path = std::move(*path);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.main_view = true;
    request.view_uri = std::move(view_uri);
    return request;
}

int response_status(int status) {
    return status >= 100 && status <= 599 ? status : 500;
}

std::string_view reason_phrase(int status) {
    return net::reason_phrase(status);
}

std::string response_headers(const PageResponse& response) {
    std::string block;
    auto add = [&block](std::string_view name, std::string_view value) {
        if (!is_token(name) || !fits_one_line(value)) {
            return;
        }
        block.append(name).append(": ").append(value).append("\r\n");
    };
    if (!response.content_type.empty()) {
        add("Content-Type", response.content_type);
    }
    for (const auto& [name, value] : response.headers) {
        add(name, value);
    }
    return block;
}

std::optional<std::string> installed_version(const std::optional<std::string>& pv) {
    if (!pv || pv->empty()) {
        return std::nullopt;
    }
    const std::string& version = *pv;
    bool digit_before = false;
    bool nonzero = false;
    for (const char c : version) {
        if (c == '.') {
            if (!digit_before) {
                return std::nullopt; // "", ".1", "1..2"
            }
            digit_before = false;
        } else if (c >= '0' && c <= '9') {
            digit_before = true;
            nonzero = nonzero || c != '0';
        } else {
            return std::nullopt;
        }
    }
    if (!digit_before || !nonzero) {
        return std::nullopt; // "1.", or zeros only
    }
    return version;
}

std::string_view channel_id(Channel channel) {
    switch (channel) {
    case Channel::stable:
        return "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    case Channel::beta:
        return "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    case Channel::dev:
        return "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
    case Channel::canary:
        return "{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
    }
    return {};
}

std::string_view channel_folder(Channel channel) {
    switch (channel) {
    case Channel::stable:
        return "Microsoft\\EdgeWebView\\Application";
    case Channel::beta:
        return "Microsoft\\Edge Beta\\Application";
    case Channel::dev:
        return "Microsoft\\Edge Dev\\Application";
    case Channel::canary:
        return "Microsoft\\Edge SxS\\Application";
    }
    return {};
}

std::expected<FoundRuntime, std::string> find_runtime(const RuntimeSearch& search) {
    const auto has = [&search](const std::string& path) {
        return search.is_file && search.is_file(path);
    };
    // A fixed-version runtime named by the environment replaces every other; one that is not
    // usable is the user's to mend, not a reason to run another.
    if (search.browser_folder && !search.browser_folder->empty()) {
        const std::string& named = *search.browser_folder;
        std::string folder = is_absolute(named) ? std::string(without_trailing_separators(named))
                                                : joined(search.program_folder, named);
        if (is_browser_install(folder)) {
            return std::unexpected("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " + folder +
                                   ", a Microsoft Edge browser's folder, which cannot run the web "
                                   "view; name a WebView2 Runtime's folder or remove the variable "
                                   "and start Parvel again");
        }
        std::string library = client_library(folder);
        if (!has(library)) {
            return std::unexpected("the WebView2 Runtime that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER "
                                   "names is incomplete: " +
                                   library +
                                   " is missing; correct or remove the variable and start Parvel "
                                   "again");
        }
        return FoundRuntime{std::move(folder), std::move(library), RuntimeKind::fixed_version};
    }
    if (!search.program_folder.empty()) {
        std::string folder = joined(search.program_folder, shipped_runtime_folder);
        if (std::string library = client_library(folder); has(library)) {
            return FoundRuntime{std::move(folder), std::move(library), RuntimeKind::fixed_version};
        }
    }
    std::array<std::size_t, 4> order = {0, 1, 2, 3};
    if (search.channel_preference && *search.channel_preference == "1") {
        std::ranges::reverse(order);
    }
    std::optional<Incomplete> incomplete;
    for (const std::size_t i : order) {
        const Channel channel = channels.at(i);
        if (auto found = installed_at(search.machine.at(i), search.program_files_x86, channel,
                                      search, incomplete)) {
            return std::move(*found);
        }
        if (auto found = installed_at(search.user.at(i), search.local_app_data, channel, search,
                                      incomplete)) {
            return std::move(*found);
        }
    }
    if (incomplete) {
        return std::unexpected("the " + std::string(channel_name(incomplete->channel)) + " " +
                               incomplete->version + " is incomplete: " + incomplete->library +
                               " is missing; install it again and start Parvel again");
    }
    return std::unexpected(runtime_not_installed);
}

std::string runtime_folder(std::string_view location, std::string_view version) {
    const std::string_view base = without_trailing_separators(location);
    const auto last_separator = std::find_if(base.rbegin(), base.rend(), is_separator);
    const std::string_view last_part = base.substr(base.rend() - last_separator);
    if (last_part == version) {
        return std::string(base);
    }
    std::string folder(base);
    folder += '\\';
    folder += version;
    return folder;
}

std::string client_library(std::string_view folder) {
    std::string library(without_trailing_separators(folder));
    library += "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    return library;
}

Colour background_colour(const std::array<std::uint8_t, 4>& rgba) {
    return {rgba[3] == 0 ? std::uint8_t{0} : std::uint8_t{255}, rgba[0], rgba[1], rgba[2]};
}

std::optional<ProcessEnd> process_end(int kind) {
    // The engine's process-failed kinds: browser exited 0, main page's renderer exited 1 or
    // unresponsive 2.
    switch (kind) {
    case 0:
        return ProcessEnd{true, "the web view's browser process ended"};
    case 1:
        return ProcessEnd{false, "the web view's page process ended"};
    case 2:
        return ProcessEnd{false, "the web view's page does not respond"};
    default:
        // A subframe's process, the GPU, utility and helper processes: the engine starts them
        // again and the page goes on.
        return std::nullopt;
    }
}

} // namespace parvel::shell::win32::webview2
