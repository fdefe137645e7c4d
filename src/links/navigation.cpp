#include "links/navigation.hpp"

namespace parvel::links {

bool is_app_origin(const url::Url& u) {
    return u.scheme() == app_scheme || u.host_text() == std::optional(app_host);
}

bool loads_in_window(const url::Url& u) {
    return is_app_origin(u) || u.scheme() == "blob" || u.scheme() == "about";
}

std::optional<std::string> in_app_path(const url::Url& u) {
    if (!is_app_origin(u)) {
        return std::nullopt;
    }
    return std::string(u.path_query_fragment());
}

bool allow_navigation(const External& e, std::string_view url) {
    auto u = url::parse(url);
    if (!u) {
        return false;
    }
    if (loads_in_window(*u)) {
        return true;
    }
    (void)open_external(e, *u);
    return false;
}

void refuse_new_window(const External& e, std::string_view url) {
    auto u = url::parse(url);
    if (!u) {
        return;
    }
    if (auto path = in_app_path(*u)) {
        take_in_opened(e.router, std::move(*path));
        return;
    }
    (void)open_external(e, *u);
}

} // namespace parvel::links
