// Which URLs the main web view loads, which new windows become in-app paths, and what the
// external-link rule does with each scheme.
#include <gtest/gtest.h>

#include "links/external.hpp"
#include "links/navigation.hpp"

namespace parvel::links {
namespace {

url::Url parsed(std::string_view text) {
    auto u = url::parse(text);
    EXPECT_TRUE(u) << text;
    return *u;
}

TEST(Navigation, OnlyTheWebClientAboutAndBlobLoadInTheWindow) {
    struct Case {
        const char* url;
        bool app_origin;
        bool loads;
    };
    const Case cases[] = {
        {"app://localhost/index.html", true, true},
        {"APP://localhost/x", true, true},
        {"app://other-host/x", true, true}, // the scheme alone decides
        {"app:opaque", true, true},
        {"http://app.localhost/index.html", true, true},
        {"https://app.localhost/chats", true, true},
        {"HTTPS://APP.LOCALHOST:8443/", true, true},
        {"ftp://app.localhost/", true, true}, // the host alone decides
        {"about:blank", false, true},
        {"blob:app://localhost/0b8c", false, true},
        {"https://app.localhost.evil.example/", false, false},
        {"https://evil.app.localhost/", false, false},
        {"https://localhost/", false, false},
        {"apps://localhost/", false, false},
        {"https://app.parvel.app/", false, false},
        {"parvel://chat/7", false, false},
        {"data:text/html,hi", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
    };
    for (const auto& c : cases) {
        auto u = parsed(c.url);
        EXPECT_EQ(is_app_origin(u), c.app_origin) << c.url;
        EXPECT_EQ(loads_in_window(u), c.loads) << c.url;
    }
}

// Loaded from a dev server, the web client's origin is the dev server's alone: the app's own
// scheme and host are other origins then.
TEST(Navigation, FromADevServerOnlyItsOriginIsTheWebClients) {
    constexpr std::string_view dev = "http://127.0.0.1:5173";
    struct Case {
        const char* url;
        bool loads;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5173/", true, "/"},
        {"http://127.0.0.1:5173/chats/42?tab=files#m9", true, "/chats/42?tab=files#m9"},
        {"HTTP://127.0.0.1:5173/x", true, "/x"},
        {"http://127.0.0.1:5174/", false, std::nullopt},
        {"https://127.0.0.1:5173/", false, std::nullopt},
        {"http://localhost:5173/", false, std::nullopt},
        {"ws://127.0.0.1:5173/", false, std::nullopt},
        {"app://localhost/index.html", false, std::nullopt},
        {"https://app.localhost/chats", false, std::nullopt},
        {"blob:http://127.0.0.1:5173/0b8c", true, std::nullopt},
        {"about:blank", true, std::nullopt},
        {"https://example.com/", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto u = parsed(c.url);
        EXPECT_EQ(loads_in_window(u, dev), c.loads) << c.url;
        EXPECT_EQ(in_app_path(u, dev), c.path) << c.url;
    }
}

TEST(Navigation, ANewWindowOfTheWebClientIsItsPathQueryAndFragment) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"app://localhost/chats/42?tab=files#m9", "/chats/42?tab=files#m9"},
        {"https://app.localhost/chats/42", "/chats/42"},
        {"http://app.localhost", "/"},
        {"app://localhost/a b?c d#e f", "/a%20b?c%20d#e%20f"}, // as serialised
        {"app://localhost/x?#", "/x?#"},
        {"https://example.com/chats/42", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
        {"about:blank", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in_app_path(parsed(c.url)), c.path) << c.url;
    }
}

TEST(ExternalLinks, OurSchemeIsRoutedTenAreOpenedTheRestRefused) {
    struct Case {
        const char* scheme;
        ExternalAction action;
    };
    const Case cases[] = {
        {"parvel", ExternalAction::route},      {"http", ExternalAction::open},
        {"https", ExternalAction::open},        {"mailto", ExternalAction::open},
        {"tel", ExternalAction::open},          {"sms", ExternalAction::open},
        {"tg", ExternalAction::open},           {"whatsapp", ExternalAction::open},
        {"viber", ExternalAction::open},        {"max", ExternalAction::open},
        {"vk", ExternalAction::open},           {"ftp", ExternalAction::refuse},
        {"file", ExternalAction::refuse},       {"data", ExternalAction::refuse},
        {"javascript", ExternalAction::refuse}, {"app", ExternalAction::refuse},
        {"blob", ExternalAction::refuse},       {"about", ExternalAction::refuse},
        {"HTTPS", ExternalAction::refuse},      {"parvelx", ExternalAction::refuse},
        {"vkontakte", ExternalAction::refuse},  {"", ExternalAction::refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(external_action(c.scheme), c.action) << c.scheme;
    }
    EXPECT_EQ(refused_text("ftp"), "ftp: links are not opened");
}

} // namespace
} // namespace parvel::links
