#include "links/router.hpp"

#include "window/lifecycle.hpp"

namespace parvel::links {

std::optional<url::Url> launch_url(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return std::nullopt;
    }
    auto parsed = url::parse(args.front());
    if (!parsed || parsed->scheme() != deep_link_scheme) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

bool is_opened_path(std::string_view path) {
    return path.starts_with('/') && !path.starts_with("//");
}

LinkRoute classify_link(const url::Url& u) {
    if (u.scheme() != deep_link_scheme) {
        return {};
    }
    if (u.host_text() == std::optional<std::string_view>("notification")) {
        for (auto& [name, value] : url::parse_form_urlencoded(u.query().value_or(""))) {
            if (name != "path") {
                continue;
            }
            // The first "path" decides; an unusable one sends the whole link to the client.
            if (is_opened_path(value)) {
                return {LinkRoute::opened, std::move(value)};
            }
            break;
        }
    }
    return {LinkRoute::link, u.href()};
}

void route_link(const Router& r, const url::Url& u) {
    auto route = classify_link(u);
    switch (route.kind) {
    case LinkRoute::ignore:
        return;
    case LinkRoute::opened:
        take_in_opened(r, std::move(route.value));
        return;
    case LinkRoute::link:
        r.arrivals.push_link(std::move(route.value));
        window::show_main_window(r.window);
        shell::emit_desktop(r.window.shell, "links", nullptr);
        return;
    }
}

void take_in_opened(const Router& r, std::string path) {
    r.arrivals.push_opened(std::move(path));
    window::show_main_window(r.window);
    shell::emit_desktop(r.window.shell, "opened", nullptr);
}

} // namespace parvel::links
