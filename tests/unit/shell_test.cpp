#include <array>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "links/navigation.hpp"
#include "shell/assets/assets.hpp"
#include "shell/assets/mime.hpp"
#include "shell/page_rules.hpp"

namespace parvel::shell {
namespace {

TEST(LocalUri, OnlyTheWebClientsOriginItselfIsLocal) {
    struct Case {
        std::string_view origin;
        const char* uri;
        bool local;
    };
    const Case cases[] = {
        {scheme_origin, "app://localhost/index.html", true},
        {scheme_origin, "app://localhost/", true},
        {scheme_origin, "app://localhost/a/b?x=1#y", true},
        {scheme_origin, "app://LOCALHOST/index.html",
         false}, // hosts of this scheme keep their case
        {scheme_origin, "app://other/index.html", false},
        {scheme_origin, "app://localhost:8080/index.html", false},
        {scheme_origin, "app://user@localhost/index.html", false},
        {scheme_origin, "http://localhost/index.html", false},
        {scheme_origin, "https://app.localhost/index.html", false},
        {scheme_origin, "about:blank", false},
        {scheme_origin, "blob:app://localhost/1234", false},
        {scheme_origin, "", false},
        {scheme_origin, "not a url", false},
        // The Windows web view serves the client on a host of https.
        {host_origin, "https://app.localhost/index.html", true},
        {host_origin, "https://app.localhost", true},
        {host_origin, "https://APP.localhost/a?b#c", true}, // a web host is case-folded
        {host_origin, "https://app.localhost:443/", true},  // the default port is no port
        {host_origin, "http://app.localhost/index.html", false},
        {host_origin, "https://app.localhost:444/index.html", false},
        {host_origin, "https://user@app.localhost/index.html", false},
        {host_origin, "https://:secret@app.localhost/index.html", false},
        {host_origin, "https://app.localhost.evil.com/index.html", false},
        {host_origin, "https://evil.com/app.localhost", false},
        {host_origin, "https://localhost/index.html", false},
        {host_origin, "app://localhost/index.html", false},
        {host_origin, "blob:https://app.localhost/1234", false},
        {host_origin, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_local_uri(c.origin, c.uri), c.local) << c.origin << " " << c.uri;
    }
}

// The navigation policy keeps the web client in the window by the scheme or host the shell
// serves it under; a page of its own origin must pass, or the window could not even show it.
TEST(LocalUri, TheShellsOwnOriginLoadsInTheWindow) {
    EXPECT_EQ(links::app_scheme, asset_scheme);
    for (auto origin : {scheme_origin, host_origin}) {
        auto start = url::parse(std::string(origin) + "/index.html");
        ASSERT_TRUE(start) << origin;
        EXPECT_TRUE(links::is_app_origin(*start)) << origin;
    }
}

TEST(CallerOfRequest, NeedsTheMainViewShowingLocalContentTheBridgeHeaderAndNoForeignOrigin) {
    struct Case {
        std::string_view origin_served;
        bool main_view;
        const char* view_uri;
        std::optional<std::string_view> origin;
        std::optional<std::string_view> mark;
        const char* window;
        bool local;
    };
    const char* page = "app://localhost/index.html";
    const char* host_page = "https://app.localhost/index.html";
    const Case cases[] = {
        // The page's own calls: same-origin, so no Origin header, and the header of the runtime.
        {scheme_origin, true, page, std::nullopt, "1", "main", true},
        {scheme_origin, true, page, "app://localhost", "1", "main", true},
        // Without the header: a no-cors fetch, a form, an image or a frame, from any frame of
        // any origin. None of them carries Origin, so only the header tells them apart.
        {scheme_origin, true, page, std::nullopt, std::nullopt, "main", false},
        {scheme_origin, true, page, "app://localhost", std::nullopt, "main", false},
        {scheme_origin, true, page, std::nullopt, "", "main", false},
        {scheme_origin, true, page, std::nullopt, "0", "main", false},
        {scheme_origin, true, page, std::nullopt, "1, 1", "main", false},
        // A sandboxed, data: or blob frame of opaque origin, or a foreign document.
        {scheme_origin, true, page, "null", "1", "main", false},
        {scheme_origin, true, page, "https://evil.example", "1", "main", false},
        {scheme_origin, true, page, "app://localhost/", "1", "main", false},
        {scheme_origin, true, page, "https://app.localhost", "1", "main", false},
        // The main view navigated away from the web client.
        {scheme_origin, true, "https://evil.example/", std::nullopt, "1", "main", false},
        {scheme_origin, true, "about:blank", std::nullopt, "1", "main", false},
        {scheme_origin, true, host_page, std::nullopt, "1", "main", false},
        // Another web view.
        {scheme_origin, false, page, std::nullopt, "1", "", true},
        // The same fence where the client is served on a host of https.
        {host_origin, true, host_page, std::nullopt, "1", "main", true},
        {host_origin, true, host_page, "https://app.localhost", "1", "main", true},
        {host_origin, true, host_page, std::nullopt, std::nullopt, "main", false},
        {host_origin, true, host_page, "https://app.localhost:444", "1", "main", false},
        {host_origin, true, host_page, "http://app.localhost", "1", "main", false},
        {host_origin, true, host_page, "https://app.localhost.evil.com", "1", "main", false},
        {host_origin, true, host_page, "app://localhost", "1", "main", false},
        {host_origin, true, "https://app.localhost.evil.com/", std::nullopt, "1", "main", false},
        {host_origin, true, page, std::nullopt, "1", "main", false},
        {host_origin, false, host_page, std::nullopt, "1", "", true},
    };
    for (const auto& c : cases) {
        auto caller = caller_of(c.origin_served, {.main_view = c.main_view,
                                                  .view_uri = c.view_uri,
                                                  .origin = c.origin,
                                                  .bridge_mark = c.mark});
        auto label = std::string(c.origin_served) + ": " + c.view_uri + " origin " +
                     std::string(c.origin.value_or("-")) + " mark " +
                     std::string(c.mark.value_or("-"));
        EXPECT_EQ(caller.window, c.window) << label;
        EXPECT_EQ(caller.local, c.local) << label;
    }
}

TEST(Endpoint, SplitsInvokeCallsRawMessagesAndFiles) {
    auto invoke = endpoint_of("/ipc/plugin%3Aevent%7Clisten");
    EXPECT_EQ(invoke.kind, Endpoint::invoke);
    EXPECT_EQ(invoke.command, "plugin:event|listen");
    EXPECT_EQ(endpoint_of("/ipc/desktop_state").command, "desktop_state");

    auto message = endpoint_of("/ipc-message/18446744073709551615");
    EXPECT_EQ(message.kind, Endpoint::raw_message);
    EXPECT_EQ(message.message, 18446744073709551615ull);

    for (const char* bad : {"/ipc/", "/ipc/%4", "/ipc/%zz", "/ipc-message/", "/ipc-message/1x",
                            "/ipc-message/-1", "/ipc-message/18446744073709551616"}) {
        EXPECT_EQ(endpoint_of(bad).kind, Endpoint::bad) << bad;
    }
    for (const char* file : {"/", "/index.html", "/ipc", "/ipcx/a", "/app/ipc/x"}) {
        EXPECT_EQ(endpoint_of(file).kind, Endpoint::asset) << file;
    }
}

// The engines spell header names differently (libsoup as sent, WebView2 its own way).
TEST(HeaderValue, MatchesNamesInAnyCaseAndJoinsRepeats) {
    const bridge::Headers headers{{"x-parvel-bridge", "1"},
                                  {"Content-Type", "application/json"},
                                  {"ORIGIN", "app://localhost"},
                                  {"origin", "https://evil.example"},
                                  {"X-Empty", ""}};
    EXPECT_EQ(header_value(headers, "X-Parvel-Bridge"), "1");
    EXPECT_EQ(header_value(headers, "content-type"), "application/json");
    EXPECT_EQ(header_value(headers, "Origin"), "app://localhost, https://evil.example");
    EXPECT_EQ(header_value(headers, "x-empty"), "");
    EXPECT_EQ(header_value(headers, "X-Parvel-Bridgex"), std::nullopt);
    EXPECT_EQ(header_value({}, "Origin"), std::nullopt);
}

TEST(JsonContentType, IsTheMediaTypeExactlyWhateverItsParameters) {
    const std::pair<const char*, bool> cases[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"application/json ;x=1", true},
        {"application/json;", true},
        {"APPLICATION/JSON", false},
        {"application/jsonx", false},
        {"application/json, text/plain", false},
        {"text/json", false},
        {"application/octet-stream", false},
        {"", false},
    };
    for (const auto& [value, json] : cases) {
        EXPECT_EQ(is_json_content_type(value), json) << value;
    }
}

TEST(NewWindowClick, TheMiddleButtonCtrlOrShiftOnALinkAskForANewWindow) {
    struct Case {
        const char* what;
        NavigationInput input;
        bool new_window;
    };
    const Case cases[] = {
        {"a left click", {.link = true, .button = 1}, false},
        {"Enter on a link", {.link = true, .button = 0}, false},
        {"a middle click", {.link = true, .button = 2}, true},
        {"a middle click with Shift", {.link = true, .button = 2, .shift = true}, true},
        {"Ctrl and a left click", {.link = true, .button = 1, .ctrl = true}, true},
        {"Shift and a left click", {.link = true, .button = 1, .shift = true}, true},
        {"Ctrl and Enter", {.link = true, .button = 0, .ctrl = true}, true},
        {"a right click", {.link = true, .button = 3}, false},
        // Only links: a script's or a form's navigation with a key held stays a navigation.
        {"a script with Ctrl held", {.link = false, .button = 0, .ctrl = true}, false},
        {"a form sent by a middle click", {.link = false, .button = 2}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asks_for_new_window(c.input), c.new_window) << c.what;
    }
}

TEST(ChannelScript, CarriesAnyTextAsAsciiJson) {
    Json message = {{"text", "</script>\u2028\"'\\ é"}};
    auto script = channel_script(7, message);
    EXPECT_EQ(script, "window.__parvelChannel&&window.__parvelChannel(7,{\"text\":\"</"
                      "script>\\u2028\\\"'\\\\ \\u00e9\"})");
    EXPECT_EQ(raw_channel_script(4294967295u, 12),
              "window.__parvelChannel&&window.__parvelChannel(4294967295,undefined,12)");
}

TEST(AssetPath, DecodesAndRefusesToLeaveTheRoot) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/app/main.js", "/app/main.js"},
        {"/fonts/My%20Font.woff2", "/fonts/My Font.woff2"},
        {"/docs/", "/docs/index.html"},
        {"/../etc/passwd", std::nullopt},
        {"/a/%2e%2e/b", std::nullopt},
        {"/a/./b", std::nullopt},
        {"//x", std::nullopt},
        {"/a%00b", std::nullopt},
        {"/a%5cb", std::nullopt},
        {"/a%2", std::nullopt},
        {"", std::nullopt},
        {"index.html", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(asset_path_of(path), expected) << path;
    }
}

std::vector<std::uint8_t> deflate(std::string_view text) {
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(length);
    compress2(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 9);
    out.resize(length);
    return out;
}

TEST(AssetTable, FindsByExactPathAndInflatesTheContent) {
    auto a = deflate("alpha"), b = deflate(""), c = deflate("gamma gamma gamma");
    const std::array<Asset, 3> table{{
        {"/a.js", a, 5},
        {"/b.txt", b, 0},
        {"/c/d.css", c, 17},
    }};
    ASSERT_NE(find_asset(table, "/c/d.css"), nullptr);
    auto text = inflate_asset(*find_asset(table, "/c/d.css"));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->begin(), text->end()), "gamma gamma gamma");
    EXPECT_TRUE(inflate_asset(*find_asset(table, "/b.txt"))->empty());
    EXPECT_EQ(find_asset(table, "/c"), nullptr);
    EXPECT_EQ(find_asset(table, "/a.jsx"), nullptr);

    // A stored size that disagrees with the stream is damage, not a short file.
    Asset wrong{"/a.js", a, 4};
    EXPECT_FALSE(inflate_asset(wrong));
}

TEST(AssetTable, TheBuiltInWebClientIsSortedAndWhole) {
    auto table = web_assets();
    ASSERT_FALSE(table.empty());
    ASSERT_NE(find_asset(table, "/index.html"), nullptr);
    ASSERT_NE(find_asset(table, "/desktop/runtime.js"), nullptr);
    // Tooling beside the client's files is left out.
    EXPECT_EQ(find_asset(table, "/desktop/runtime.d.ts"), nullptr);
    EXPECT_EQ(find_asset(table, "/desktop/commands.d.ts"), nullptr);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(table[i - 1].path, table[i].path);
        }
        EXPECT_TRUE(inflate_asset(table[i])) << table[i].path;
    }
}

TEST(MimeType, FollowsTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/app/main.js", "text/javascript; charset=utf-8"},
        {"/x.MJS", "text/javascript; charset=utf-8"},
        {"/s.css", "text/css; charset=utf-8"},
        {"/f.woff2", "font/woff2"},
        {"/i.svg", "image/svg+xml"},
        {"/m.webmanifest", "application/manifest+json"},
        {"/favicon.ico", "image/x-icon"},
        {"/README", "application/octet-stream"},
        {"/.js", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(mime_type_for(path), type) << path;
    }
    EXPECT_TRUE(is_script_file("/a/b.js"));
    EXPECT_FALSE(is_script_file("/a/b.json"));
}

} // namespace
} // namespace parvel::shell
