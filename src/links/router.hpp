#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/arrivals.hpp"
#include "url/url.hpp"
#include "window/state.hpp"

namespace parvel::links {

inline constexpr std::string_view deep_link_scheme = "parvel";

// The launch URL of an argument list (without the program path): only exactly one argument
// that parses as an absolute URL of the deep-link scheme.
std::optional<url::Url> launch_url(const std::vector<std::string>& args);

// A path the web client may navigate to: starts with "/" but not with "//".
bool is_opened_path(std::string_view path);

// Where a deep link goes: a clicked notification's path, or the links queue (whole URL).
struct LinkRoute {
    enum Kind { ignore, opened, link } kind = ignore;
    std::string value;
};
LinkRoute classify_link(const url::Url& u);

// What routing reaches: the queues, and the window to bring forward. Main thread.
struct Router {
    Arrivals& arrivals;
    window::Context window;
};

// Routes a deep link: queues it, shows the window and tells the web client to pull.
void route_link(const Router& r, const url::Url& u);
// Queues an in-app path to open, shows the window and tells the web client to pull.
void take_in_opened(const Router& r, std::string path);

} // namespace parvel::links
