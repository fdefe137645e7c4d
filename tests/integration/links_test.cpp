// Deep links and opened paths: from the launch, from a second launch, into the two queues.
#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace parvel::testing {
namespace {

// Copies the folder's path as text and does not keep the folder alive: `dir` must outlive the host
// started with these options.
HeadlessOptions launched(const TempDir& dir, std::vector<std::string> launch) {
    return {.args = {"--data-dir", dir.path().string()}, .launch = std::move(launch)};
}

// Reduces events to their kinds, keeping order and repeats, so a test can compare the sequence
// without the payloads. Each event must hold a string under "kind".
std::vector<std::string> kinds(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        out.push_back(e["kind"].get<std::string>());
    }
    return out;
}

// The path is percent-decoded before it is queued: "%2Fchats%2F42" becomes "/chats/42". The link
// then goes to the opened paths and leaves the links queue empty.
TEST(LaunchUrl, NotificationLinkOpensItsPathAndShowsTheWindow) {
    TempDir dir;
    Headless host(launched(dir, {"parvel://notification?path=%2Fchats%2F42"}));
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);
    EXPECT_EQ(host.call("take_opened")["ok"], Json::array({"/chats/42"}));
    EXPECT_EQ(host.call("take_links")["ok"], Json::array());
    EXPECT_EQ(kinds(host.take_events()), (std::vector<std::string>{"visible", "opened"}));
}

// A link is queued when it is the sole launch argument. Beside "--hidden", in either order, it is
// dropped while the flag still takes effect.
TEST(LaunchUrl, OnlyASingleSchemeUrlArgumentCounts) {
    struct Case {
        std::vector<std::string> launch;
        bool visible;
    };
    const Case cases[] = {
        {{"--hidden", "parvel://chat/9"}, false},
        {{"parvel://chat/9", "--hidden"}, false},
        {{"https://example.com/"}, true},
        {{"parvel:/relative"}, true}, // any URL of the scheme goes to the client whole
        {{"chat/9"}, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Headless host(launched(dir, c.launch));
        EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], c.visible) << c.launch[0];
        auto links = host.call("take_links")["ok"];
        // Derives the expected queue from the arguments: "parvel:/relative" alone is kept
        // unchanged, while "chat/9" and the https address lack the scheme and leave the queue
        // empty.
        if (c.launch.size() == 1 && c.launch[0].starts_with("parvel:")) {
            EXPECT_EQ(links, Json::array({c.launch[0]}));
        } else {
            EXPECT_EQ(links, Json::array()) << c.launch[0];
        }
    }
}

// The window starts hidden, so the first launch line makes it visible and the second finds it
// shown already. That gives one "visible" event but a "links" event for each arrival.
TEST(SecondLaunch, QueuesTheLinkAndShowsTheWindow) {
    TempDir dir;
    Headless host(launched(dir, {"--hidden"}));
    host.send({{"launch", {"parvel://chat/9"}}});
    host.send({{"launch", {"parvel://chat/9"}}});
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);
    EXPECT_EQ(kinds(host.take_events()), (std::vector<std::string>{"visible", "links", "links"}));
    // Both arrivals are kept, in order, and taken exactly once.
    EXPECT_EQ(host.call("take_links")["ok"], Json::array({"parvel://chat/9", "parvel://chat/9"}));
    EXPECT_EQ(host.call("take_links")["ok"], Json::array());
    // A reload does not touch the queues.
    host.send({{"launch", {"parvel://chat/10"}}});
    host.send({{"page", "load"}});
    EXPECT_EQ(host.call("take_links")["ok"], Json::array({"parvel://chat/10"}));
}

// A usable path starts with exactly one slash after decoding, and the first "path" parameter
// decides: "/a" wins over "/b", but "//x" is not passed over for "/b". Both "+" and "%20" decode
// to a space. The scheme is matched in any case and queued in lower case, whereas "Notification"
// with a capital is not taken as a notification link.
TEST(SecondLaunch, NotificationLinksWithoutAUsablePathGoWhole) {
    struct Case {
        const char* url;
        const char* queue;
        const char* item;
    };
    const Case cases[] = {
        {"parvel://notification?path=//host", "take_links", "parvel://notification?path=//host"},
        {"parvel://notification?path=chats", "take_links", "parvel://notification?path=chats"},
        {"parvel://notification", "take_links", "parvel://notification"},
        {"parvel://notification?x=1&path=/a&path=/b", "take_opened", "/a"},
        {"parvel://notification?path=//x&path=/b", "take_links",
         "parvel://notification?path=//x&path=/b"},
        {"parvel://Notification?path=/a", "take_links", "parvel://Notification?path=/a"},
        {"parvel://notification?path=%2F", "take_opened", "/"},
        {"parvel://notification?path=/a+b%20c", "take_opened", "/a b c"},
        {"PARVEL://chat/1", "take_links", "parvel://chat/1"},
    };
    TempDir dir;
    Headless host(launched(dir, {}));
    for (const auto& c : cases) {
        host.send({{"launch", {c.url}}});
        // The queue's name is also the command that empties it, so each case starts with that
        // queue clear.
        EXPECT_EQ(host.call(c.queue)["ok"], Json::array({c.item})) << c.url;
    }
    // The loop reads just the expected queue, so an item wrongly put in the other one as well
    // could remain there until these checks.
    EXPECT_EQ(host.call("take_links")["ok"], Json::array());
    EXPECT_EQ(host.call("take_opened")["ok"], Json::array());
}

TEST(SecondLaunch, WithoutArgumentsOnlyShowsTheWindow) {
    TempDir dir;
    Headless host(launched(dir, {"--hidden"}));
    host.send({{"launch", Json::array()}});
    // Two arguments, so the link among them is not queued; the window is already visible and no
    // second event follows.
    host.send({{"launch", {"https://example.com/", "parvel://chat/1"}}});
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);
    EXPECT_EQ(kinds(host.take_events()), (std::vector<std::string>{"visible"}));
    EXPECT_EQ(host.call("take_links")["ok"], Json::array());
}

} // namespace
} // namespace parvel::testing
