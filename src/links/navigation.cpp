#include "links/navigation.hpp"

namespace parvel::links {

bool is_app_origin(const url::Url& u, std::string_view dev_origin) {
    if (!dev_origin.empty()) {
        // A blob URL has its creator's origin, but is no page of the dev server to open.
        return (u.scheme() == "http" || u.scheme() == "https") && u.origin() == dev_origin;
    }
    return u.scheme() == app_scheme || u.host_text() == std::optional(app_host);
}

bool loads_in_window(const url::Url& u, std::string_view dev_origin) {
    return is_app_origin(u, dev_origin) || u.scheme() == "blob" || u.scheme() == "about";
}

std::optional<std::string> in_app_path(const url::Url& u, std::string_view dev_origin) {
    if (!is_app_origin(u, dev_origin)) {
        return std::nullopt;
    }
    return std::string(u.path_query_fragment());
}

bool allow_navigation(const External& e, std::string_view url, std::string_view dev_origin) {
    auto u = url::parse(url);
    if (!u) {
        return false;
    }
    if (loads_in_window(*u, dev_origin)) {
        return true;
    }
    (void)open_external(e, *u);
    return false;
}

void refuse_new_window(const External& e, std::string_view url, std::string_view dev_origin) {
    auto u = url::parse(url);
    if (!u) {
        return;
    }
    if (auto path = in_app_path(*u, dev_origin)) {
        take_in_opened(e.router, std::move(*path));
        return;
    }
    (void)open_external(e, *u);
}

} // namespace parvel::links
