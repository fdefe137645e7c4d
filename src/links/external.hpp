#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "links/opener.hpp"
#include "links/router.hpp"
#include "url/url.hpp"

namespace parvel::links {

// The schemes handed to the system's default handlers, in this order; every other scheme but
// our own is refused.
inline constexpr std::string_view opened_outside[] = {
    "http", "https", "mailto", "tel", "sms", "tg", "whatsapp", "viber", "max", "vk",
};

// What becomes of a URL kept out of the window.
enum class ExternalAction { route, open, refuse };
[[nodiscard]] ExternalAction external_action(std::string_view scheme);

// The refusal for a scheme: "ftp: links are not opened".
[[nodiscard]] std::string refused_text(std::string_view scheme);

// What the external-link rule reaches: the deep-link router and the system's opener.
struct External {
    Router router;
    Opener& opener;
};

// Our own links go to the router; the listed schemes to the opener, as the parser serialised
// them; the rest is refused. Main thread.
[[nodiscard]] std::expected<void, std::string> open_external(const External& e, const url::Url& u);

} // namespace parvel::links
