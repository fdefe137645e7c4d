#include <array>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "links/navigation.hpp"
#include "shell/assets/assets.hpp"
#include "shell/assets/mime.hpp"
#include "shell/gtk/page_rules.hpp"

namespace parvel::shell {
namespace {

TEST(LocalUri, OnlyTheAssetOriginItselfIsLocal) {
    const std::pair<const char*, bool> cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost/", true},
        {"app://localhost/a/b?x=1#y", true},
        {"app://LOCALHOST/index.html", false}, // hosts of this scheme keep their case
        {"app://other/index.html", false},
        {"app://localhost:8080/index.html", false},
        {"app://user@localhost/index.html", false},
        {"http://localhost/index.html", false},
        {"https://app.localhost/index.html", false},
        {"about:blank", false},
        {"blob:app://localhost/1234", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& [uri, local] : cases) {
        EXPECT_EQ(gtk::is_local_uri(uri), local) << uri;
    }
}

// The navigation policy keeps the web client in the window by the scheme the shell serves it
// under; a page of its own origin must pass, or the window could not even show the client.
TEST(LocalUri, TheShellsOwnOriginLoadsInTheWindow) {
    EXPECT_EQ(links::app_scheme, gtk::asset_scheme);
    auto start = url::parse(std::string(gtk::asset_origin) + "/index.html");
    ASSERT_TRUE(start);
    EXPECT_TRUE(links::is_app_origin(*start));
}

TEST(CallerOfRequest, NeedsTheMainViewShowingLocalContentTheBridgeHeaderAndNoForeignOrigin) {
    struct Case {
        bool main_view;
        const char* view_uri;
        std::optional<std::string_view> origin;
        std::optional<std::string_view> mark;
        const char* window;
        bool local;
    };
    const char* page = "app://localhost/index.html";
    const Case cases[] = {
        // The page's own calls: same-origin, so no Origin header, and the header of the runtime.
        {true, page, std::nullopt, "1", "main", true},
        {true, page, "app://localhost", "1", "main", true},
        // Without the header: a no-cors fetch, a form, an image or a frame, from any frame of
        // any origin. None of them carries Origin, so only the header tells them apart.
        {true, page, std::nullopt, std::nullopt, "main", false},
        {true, page, "app://localhost", std::nullopt, "main", false},
        {true, page, std::nullopt, "", "main", false},
        {true, page, std::nullopt, "0", "main", false},
        {true, page, std::nullopt, "1, 1", "main", false},
        // A sandboxed, data: or blob frame of opaque origin, or a foreign document.
        {true, page, "null", "1", "main", false},
        {true, page, "https://evil.example", "1", "main", false},
        {true, page, "app://localhost/", "1", "main", false},
        // The main view navigated away from the web client.
        {true, "https://evil.example/", std::nullopt, "1", "main", false},
        {true, "about:blank", std::nullopt, "1", "main", false},
        // Another web view.
        {false, page, std::nullopt, "1", "", true},
    };
    for (const auto& c : cases) {
        auto caller = gtk::caller_of({.main_view = c.main_view,
                                      .view_uri = c.view_uri,
                                      .origin = c.origin,
                                      .bridge_mark = c.mark});
        auto label = std::string(c.view_uri) + " origin " + std::string(c.origin.value_or("-")) +
                     " mark " + std::string(c.mark.value_or("-"));
        EXPECT_EQ(caller.window, c.window) << label;
        EXPECT_EQ(caller.local, c.local) << label;
    }
}

TEST(Endpoint, SplitsInvokeCallsRawMessagesAndFiles) {
    using gtk::Endpoint;
    auto invoke = gtk::endpoint_of("/ipc/plugin%3Aevent%7Clisten");
    EXPECT_EQ(invoke.kind, Endpoint::invoke);
    EXPECT_EQ(invoke.command, "plugin:event|listen");
    EXPECT_EQ(gtk::endpoint_of("/ipc/desktop_state").command, "desktop_state");

    auto message = gtk::endpoint_of("/ipc-message/18446744073709551615");
    EXPECT_EQ(message.kind, Endpoint::raw_message);
    EXPECT_EQ(message.message, 18446744073709551615ull);

    for (const char* bad : {"/ipc/", "/ipc/%4", "/ipc/%zz", "/ipc-message/", "/ipc-message/1x",
                            "/ipc-message/-1", "/ipc-message/18446744073709551616"}) {
        EXPECT_EQ(gtk::endpoint_of(bad).kind, Endpoint::bad) << bad;
    }
    for (const char* file : {"/", "/index.html", "/ipc", "/ipcx/a", "/app/ipc/x"}) {
        EXPECT_EQ(gtk::endpoint_of(file).kind, Endpoint::asset) << file;
    }
}

TEST(ChannelScript, CarriesAnyTextAsAsciiJson) {
    Json message = {{"text", "</script>\u2028\"'\\ é"}};
    auto script = gtk::channel_script(7, message);
    EXPECT_EQ(script, "window.__parvelChannel&&window.__parvelChannel(7,{\"text\":\"</"
                      "script>\\u2028\\\"'\\\\ \\u00e9\"})");
    EXPECT_EQ(gtk::raw_channel_script(4294967295u, 12),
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
