#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "links/external.hpp"
#include "shell/asset_scheme.hpp"
#include "url/url.hpp"

// What the main web view may show: the web client, "about:" and "blob:" pages. Everything else
// leaves through the external-link rule, and no second window is ever made.
namespace parvel::links {

// The web client's own origin: the shell's asset scheme, or the host the Windows web view
// serves the assets under ("app.localhost", with any scheme).
inline constexpr std::string_view app_scheme = shell::asset_scheme;
inline constexpr std::string_view app_host = shell::asset_host;

// `dev_origin`, where given, is the origin of the dev server a development run loads the web
// client from ("http://127.0.0.1:5173"): that origin alone is then the web client's, and the
// app's own no longer is.
[[nodiscard]] bool is_app_origin(const url::Url& u, std::string_view dev_origin = {});

// Whether the main web view may load `u` itself; what it may not goes to the external rule.
[[nodiscard]] bool loads_in_window(const url::Url& u, std::string_view dev_origin = {});

// A new window asked for `u`: the in-app path (path, query and fragment as serialised) to open
// in the one window, or nothing when `u` goes to the external rule.
[[nodiscard]] std::optional<std::string> in_app_path(const url::Url& u,
                                                     std::string_view dev_origin = {});

// The web-view handlers. A URL that does not parse is cancelled and goes nowhere; what the
// external rule reports is dropped: nothing is shown to the user. Main thread.
[[nodiscard]] bool allow_navigation(const External& e, std::string_view url,
                                    std::string_view dev_origin = {});
void refuse_new_window(const External& e, std::string_view url, std::string_view dev_origin = {});

} // namespace parvel::links
