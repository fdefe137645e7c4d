// Links kept out of the window: open_external and the navigation and new-window handlers, with
// the system's opener (GIO) finding a handler registered in a desktop of the test's own.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace parvel::testing {
namespace {

// XDG folders of their own, where one script is the default handler for https, http and
// mailto links and appends each URL it is started with to a file, one a line. Nothing of the
// user's desktop takes part: no other application folders, no session bus, no display.
class Desktop {
public:
    Desktop() {
        std::filesystem::create_directories(dir_ / "data" / "applications");
        std::filesystem::create_directories(dir_ / "config");
        std::filesystem::create_directories(dir_ / "system");
        const auto script = dir_ / "handler.sh";
        write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record().string() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        write_file(dir_ / "data" / "applications" / "test-handler.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + script.string() +
                       " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;"
                       "x-scheme-handler/mailto;\n");
        write_file(dir_ / "config" / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=test-handler.desktop\n"
                   "x-scheme-handler/http=test-handler.desktop\n"
                   "x-scheme-handler/mailto=test-handler.desktop\n");
    }

    HeadlessOptions host(std::vector<std::string> launch = {}) const {
        return {.args = {"--data-dir", (dir_ / "app").string()},
                .launch = std::move(launch),
                .env = {{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                        {"XDG_DATA_HOME", (dir_ / "data").string()},
                        {"XDG_DATA_DIRS", (dir_ / "system").string()},
                        {"XDG_CONFIG_DIRS", (dir_ / "system").string()},
                        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                        {"DISPLAY", std::nullopt},
                        {"WAYLAND_DISPLAY", std::nullopt},
                        {"GTK_USE_PORTAL", std::nullopt},
                        {"LANGUAGE", std::nullopt},
                        {"LC_ALL", "C"}}};
    }

    std::filesystem::path record() const { return dir_ / "opened.txt"; }

    // The URLs the handler was started with, once there are `count` of them (the handler runs
    // on its own after the call answered).
    std::vector<std::string> opened(std::size_t count) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto lines = opened_so_far();
            if (lines.size() >= count || std::chrono::steady_clock::now() > end) {
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The URLs the handler was started with until now, without waiting.
    std::vector<std::string> opened_so_far() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(record())) {
            return lines;
        }
        std::string text = read_file(record());
        for (std::size_t start = 0; start < text.size();) {
            auto end = text.find('\n', start);
            if (end == std::string::npos) {
                break; // still being written
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

private:
    TempDir dir_;
};

std::vector<std::string> kinds(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        out.push_back(e["kind"].get<std::string>());
    }
    return out;
}

Json navigate(Headless& host, std::string_view kind, const std::string& url) {
    host.send({{kind, url}});
    return host.wait_for([&](const Json& l) { return l.contains("navigation"); });
}

TEST(OpenExternal, HandsTheDefaultHandlerTheUrlAsTheParserWritesIt) {
    struct Case {
        const char* url;
        const char* received;
    };
    const Case cases[] = {
        {"HTTPS://Example.COM", "https://example.com/"},
        {"https://example.com:443/a b?q=1 2", "https://example.com/a%20b?q=1%202"},
        {"http://EXAMPLE.com:80", "http://example.com/"},
        {"MAILTO:someone@example.com?subject=Hi there",
         "mailto:someone@example.com?subject=Hi%20there"},
    };
    Desktop desktop;
    Headless host(desktop.host());
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        auto answer = host.call("open_external", {{"url", c.url}});
        EXPECT_EQ(answer, (Json{{"id", answer["id"]}, {"ok", nullptr}})) << c.url;
        expected.push_back(c.received);
        // One at a time: the handlers run on their own and could append out of order.
        EXPECT_EQ(desktop.opened(expected.size()), expected) << c.url;
    }
    // Nothing reached the web client.
    EXPECT_EQ(host.call("take_links")["ok"], Json::array());
    EXPECT_EQ(kinds(host.take_events()), std::vector<std::string>{"visible"}); // the start's
}

TEST(OpenExternal, RefusesOtherSchemesAndUnparsableTextAndOpensNothing) {
    struct Case {
        const char* url;
        const char* error;
    };
    const Case cases[] = {
        {"ftp://example.com/file", "ftp: links are not opened"},
        {"file:///etc/passwd", "file: links are not opened"},
        {"data:text/html,<b>hi</b>", "data: links are not opened"},
        {"javascript:alert(1)", "javascript: links are not opened"},
        {"FTP://example.com/", "ftp: links are not opened"},
        {"app://localhost/index.html", "app: links are not opened"},
        {"/help", "relative URL without a base"},
        {"https://exa mple.com/", "invalid domain character"},
        {"http://[::1", "invalid IPv6 address"},
        {"https://example.com:99999/", "invalid port number"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"", "relative URL without a base"},
    };
    Desktop desktop;
    Headless host(desktop.host());
    for (const auto& c : cases) {
        EXPECT_EQ(host.call_error("open_external", {{"url", c.url}}), c.error) << c.url;
    }
    EXPECT_FALSE(host.call_error("open_external", {{"url", 7}}).empty());
    // A good link afterwards is the only one the handler ever saw.
    EXPECT_EQ(host.call("open_external", {{"url", "https://example.com/last"}})["ok"], nullptr);
    EXPECT_EQ(desktop.opened(1), std::vector<std::string>{"https://example.com/last"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(desktop.opened_so_far(), std::vector<std::string>{"https://example.com/last"});
}

TEST(OpenExternal, ASchemeWithoutAHandlerRejectsWithTheSystemsText) {
    Desktop desktop;
    Headless host(desktop.host());
    // The system's message (in the C locale) and number for a scheme nothing is registered for.
    const std::string unsupported =
        "Operation not supported (os error " + std::to_string(EOPNOTSUPP) + ")";
    EXPECT_EQ(host.call_error("open_external", {{"url", "tg:resolve?domain=parvel"}}), unsupported);
    EXPECT_EQ(host.call_error("open_external", {{"url", "vk://vk.com/id1"}}), unsupported);
}

TEST(OpenExternal, OurOwnLinksReachTheWebClientAndNothingOpensOutside) {
    Desktop desktop;
    Headless host(desktop.host({"--hidden"}));
    EXPECT_EQ(host.call("open_external", {{"url", "PARVEL://chat/7"}})["ok"], nullptr);
    EXPECT_EQ(
        host.call("open_external", {{"url", "parvel://notification?path=%2Fchats%2F42"}})["ok"],
        nullptr);
    EXPECT_EQ(host.call("take_links")["ok"], Json::array({"parvel://chat/7"}));
    EXPECT_EQ(host.call("take_opened")["ok"], Json::array({"/chats/42"}));
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);
    EXPECT_EQ(kinds(host.take_events()), (std::vector<std::string>{"visible", "links", "opened"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(desktop.opened_so_far(), std::vector<std::string>{});
}

TEST(Navigation, TheWebClientStaysAndEveryOtherPageLeavesTheWindow) {
    struct Case {
        const char* url;
        bool allowed;
        const char* opened; // by the default handler, or nothing
        const char* link;   // on the links queue, or nothing
    };
    const Case cases[] = {
        {"app://localhost/index.html", true, nullptr, nullptr},
        {"https://app.localhost/chats", true, nullptr, nullptr},
        {"about:blank", true, nullptr, nullptr},
        {"blob:app://localhost/8f1c", true, nullptr, nullptr},
        {"https://example.com/page?x=1", false, "https://example.com/page?x=1", nullptr},
        {"HTTP://Example.com", false, "http://example.com/", nullptr},
        {"https://app.parvel.app/", false, "https://app.parvel.app/", nullptr},
        {"parvel://chat/7", false, nullptr, "parvel://chat/7"},
        {"data:text/html,hi", false, nullptr, nullptr},
        {"file:///etc/passwd", false, nullptr, nullptr},
        {"ftp://example.com/", false, nullptr, nullptr},
        {"tg:resolve?domain=x", false, nullptr, nullptr}, // no handler: dropped silently
        {"not a url", false, nullptr, nullptr},
    };
    Desktop desktop;
    Headless host(desktop.host());
    std::vector<std::string> opened;
    for (const auto& c : cases) {
        auto answer = navigate(host, "navigate", c.url);
        EXPECT_EQ(answer, (Json{{"navigation", c.url}, {"allowed", c.allowed}})) << c.url;
        if (c.opened) {
            opened.push_back(c.opened);
        }
        EXPECT_EQ(desktop.opened(opened.size()), opened) << c.url;
        EXPECT_EQ(host.call("take_links")["ok"], c.link ? Json::array({c.link}) : Json::array())
            << c.url;
    }
    EXPECT_EQ(host.call("take_opened")["ok"], Json::array());
}

TEST(NewWindow, OurPagesOpenInTheWindowOthersOutsideAndNoWindowIsMade) {
    struct Case {
        const char* url;
        const char* path;   // on the opened queue, or nothing
        const char* opened; // by the default handler, or nothing
    };
    const Case cases[] = {
        {"app://localhost/chats/42?tab=files#m9", "/chats/42?tab=files#m9", nullptr},
        {"https://app.localhost/chats/42", "/chats/42", nullptr},
        {"mailto:team@example.com", nullptr, "mailto:team@example.com"},
        {"https://example.com/", nullptr, "https://example.com/"},
        {"about:blank", nullptr, nullptr},
        {"ftp://example.com/", nullptr, nullptr},
    };
    Desktop desktop;
    Headless host(desktop.host());
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);
    EXPECT_EQ(kinds(host.take_events()), std::vector<std::string>{"visible"}); // the start's
    std::vector<std::string> opened;
    for (const auto& c : cases) {
        EXPECT_EQ(navigate(host, "new_window", c.url),
                  (Json{{"navigation", c.url}, {"allowed", false}}))
            << c.url;
        EXPECT_EQ(host.call("take_opened")["ok"], c.path ? Json::array({c.path}) : Json::array())
            << c.url;
        EXPECT_EQ(kinds(host.take_events()),
                  c.path ? std::vector<std::string>{"opened"} : std::vector<std::string>{})
            << c.url;
        if (c.opened) {
            opened.push_back(c.opened);
        }
        EXPECT_EQ(desktop.opened(opened.size()), opened) << c.url;
    }
}

TEST(NavigationLines, AUrlThatIsNotAStringIsRefused) {
    Desktop desktop;
    Headless host(desktop.host());
    host.send({{"navigate", 7}});
    EXPECT_EQ(host.wait_for([](const Json& l) { return l.contains("error"); }),
              (Json{{"error", "\"navigate\" must be a string"}}));
    host.send({{"new_window", nullptr}});
    EXPECT_EQ(host.wait_for([](const Json& l) { return l.contains("error"); }),
              (Json{{"error", "\"new_window\" must be a string"}}));
}

} // namespace
} // namespace parvel::testing
