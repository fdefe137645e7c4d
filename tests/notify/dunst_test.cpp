// Notifications from parvel-headless to dunst, a daemon we did not write (run inside
// tests/notify/with-dunst.sh). Dunst sends a click only to the connection that showed the
// notification, so a click reaches a program that runs; the ids of notify_show still replace and
// dismiss there.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace parvel::testing {
namespace {

std::string output_of(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// How many notifications dunst shows, once that number is `expected` (or after a while).
std::string displayed(const std::string& expected) {
    std::string count;
    for (int i = 0; i < 200; ++i) {
        count = output_of("dunstctl count displayed");
        if (count == expected) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return count;
}

TEST(Dunst, AClickReachesTheRunningProgramAndIdsReplaceAndDismiss) {
    TempDir dir;
    Headless host(
        HeadlessOptions{.args = {"--data-dir", dir.path().string()}, .launch = {"--hidden"}});
    Json first = {{"note", {{"id", "abc"}, {"title", "First"}, {"path", "/chats/41"}}}};
    Json again = {{"note", {{"id", "abc"}, {"title", "Again"}, {"path", "/chats/42"}}}};
    EXPECT_EQ(host.call("notify_show", first)["ok"], true);
    EXPECT_EQ(host.call("notify_show", again)["ok"], true);
    EXPECT_EQ(displayed("1"), "1") << "the same id replaces";
    Json other = {{"note", {{"id", "other"}, {"title", "Other"}}}};
    EXPECT_EQ(host.call("notify_show", other)["ok"], true);
    EXPECT_EQ(displayed("2"), "2");
    EXPECT_EQ(host.call("notify_dismiss", {{"id", "other"}})["ok"], nullptr);
    EXPECT_EQ(displayed("1"), "1") << "dismissed by its id";

    host.take_events();
    // The click: dunst's default action on the notification it shows.
    ASSERT_EQ(std::system("dunstctl action 0"), 0);
    host.wait_for([](const Json& l) {
        return l.value("event", "") == "desktop" && l["payload"]["kind"] == "opened";
    });
    EXPECT_EQ(host.call("take_opened")["ok"], Json::array({"/chats/42"}));
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);
}

} // namespace
} // namespace parvel::testing
