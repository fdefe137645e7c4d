#include "links/router.hpp"

#include "app/handle.hpp"
#include "links/arrivals.hpp"
#include "window/lifecycle.hpp"

namespace parvel {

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

void route_link(App& app, const url::Url& u) {
    auto route = classify_link(u);
    switch (route.kind) {
    case LinkRoute::ignore:
        return;
    case LinkRoute::opened:
        take_in_opened(app, std::move(route.value));
        return;
    case LinkRoute::link:
        if (auto arrivals = app.state<Arrivals>()) {
            arrivals->push_link(std::move(route.value));
        }
        show_main_window(app);
        app.emit_desktop("links", nullptr);
        return;
    }
}

void take_in_opened(App& app, std::string path) {
    if (auto arrivals = app.state<Arrivals>()) {
        arrivals->push_opened(std::move(path));
    }
    show_main_window(app);
    app.emit_desktop("opened", nullptr);
}

} // namespace parvel
