#include "links/external.hpp"

#include <algorithm>

namespace parvel::links {

ExternalAction external_action(std::string_view scheme) {
    if (scheme == deep_link_scheme) {
        return ExternalAction::route;
    }
    if (std::ranges::find(opened_outside, scheme) != std::end(opened_outside)) {
        return ExternalAction::open;
    }
    return ExternalAction::refuse;
}

std::string refused_text(std::string_view scheme) {
    return std::string(scheme) + ": links are not opened";
}

std::expected<void, std::string> open_external(const External& e, const url::Url& u) {
    switch (external_action(u.scheme())) {
    case ExternalAction::route:
        route_link(e.router, u);
        return {};
    case ExternalAction::open:
        return e.opener.open(u.href());
    case ExternalAction::refuse:
        break;
    }
    return std::unexpected(refused_text(u.scheme()));
}

} // namespace parvel::links
