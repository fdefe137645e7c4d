// Notifications from parvel-headless to a notification daemon on the test's own session bus:
// what the daemon is asked, replacing and dismissing across runs, do-not-disturb, a click back
// into the opened queue, the permission, and the settings program.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "notify/notification_daemon.hpp"
#include "support/headless.hpp"

namespace parvel::testing {
namespace {

HeadlessOptions in(const TempDir& dir, EnvChanges env = {}) {
    return {.args = {"--data-dir", dir.path().string()}, .env = std::move(env)};
}

Json note(const std::string& id, const std::string& title) {
    return {{"note", {{"id", id}, {"title", title}}}};
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits (generously, to catch a hang) until `done` holds.
template <class F> bool eventually(F done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(NotifyShow, AsksTheDaemonWithTitleBodyHintsAndTheDefaultAction) {
    NotificationDaemon daemon;
    TempDir dir;
    Headless host(in(dir));
    Json loud = {{"note",
                  {{"id", "abc"},
                   {"title", "T & <x>"},
                   {"body", "B & <b>c</b>"},
                   {"path", "/chats/42"},
                   {"silent", true}}}};
    EXPECT_EQ(host.call("notify_show", loud)["ok"], true);
    EXPECT_EQ(host.call("notify_show", note("xyz", "Second"))["ok"], true);

    auto calls = daemon.notify_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].app_name, "Parvel");
    EXPECT_EQ(calls[0].replaces_id, 0u);
    EXPECT_EQ(calls[0].summary, "T & <x>");
    // The daemon reads bodies as markup (it says so): the text is escaped to show as written.
    EXPECT_EQ(calls[0].body, "B &amp; &lt;b&gt;c&lt;/b&gt;");
    EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_TRUE(calls[0].suppress_sound);
    EXPECT_EQ(calls[0].desktop_entry, "com.parvel.desktop");
    EXPECT_EQ(calls[0].expire_timeout, -1);
    // Not silent: no sound hint at all; no body: an empty one.
    EXPECT_EQ(calls[1].hints, std::vector<std::string>{"desktop-entry"});
    EXPECT_EQ(calls[1].body, "");
    EXPECT_EQ(calls[1].summary, "Second");

    // A note the shell refuses reaches nobody.
    EXPECT_NE(host.call_error("notify_show", {{"note", {{"id", "a"}}}}).find("title"),
              std::string::npos);
    EXPECT_NE(host.call_error("notify_show", {{"note", {{"id", "a"}, {"title", 1}}}}), "");
    EXPECT_EQ(daemon.notify_calls().size(), 2u);
}

// Control characters but tab and line feed leave the title and the body, whether the daemon
// renders bodies as markup or as plain text; a NUL no longer cuts the text short.
TEST(NotifyShow, TitleAndBodyAreCleanedOfControlCharactersForEveryDaemon) {
    using namespace std::string_literals;
    for (const std::string_view capabilities : {"", "actions"}) {
        SCOPED_TRACE(capabilities.empty() ? "body-markup" : std::string(capabilities));
        NotificationDaemon daemon{std::string(capabilities)};
        TempDir dir;
        Headless host(in(dir));
        Json args = {{"note",
                      {{"id", "c"},
                       {"title", "A\rB\u0002C\0D\tE"s},
                       {"body", "x\r\ny\u007f\u0085z\0w\u0600"s}}}};
        EXPECT_EQ(host.call("notify_show", args)["ok"], true);
        auto calls = daemon.notify_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].summary, "ABCD\tE");
        // U+0600 is a format character, not a control one: it stays.
        EXPECT_EQ(calls[0].body, "x\nyzw\u0600");
    }
}

// The action's label is a native text: it follows the interface language of each call.
TEST(NotifyShow, TheActionIsLabelledInTheInterfaceLanguage) {
    NotificationDaemon daemon;
    TempDir dir;
    Headless host(in(dir));
    ASSERT_TRUE(host.call("set_language", {{"language", "ru"}}).contains("ok"));
    EXPECT_EQ(host.call("notify_show", note("a", "Привет"))["ok"], true);
    ASSERT_TRUE(host.call("set_language", {{"language", "en"}}).contains("ok"));
    EXPECT_EQ(host.call("notify_show", note("b", "Hello"))["ok"], true);
    auto calls = daemon.notify_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", "Открыть"}));
    EXPECT_EQ(calls[1].actions, (std::vector<std::string>{"default", "Open"}));
}

TEST(NotifyShow, ReplacesAndDismissesWhatAnEarlierRunShowed) {
    NotificationDaemon daemon;
    TempDir dir;
    {
        Headless first(in(dir));
        EXPECT_EQ(first.call("notify_show", note("abc", "One"))["ok"], true);
        EXPECT_EQ(first.call("notify_show", note("xyz", "Two"))["ok"], true);
        EXPECT_EQ(first.finish(), 0);
    }
    auto shown = daemon.notify_calls();
    ASSERT_EQ(shown.size(), 2u);
    daemon.clear_calls();

    Headless second(in(dir));
    // The same id replaces the earlier run's notification instead of adding one.
    EXPECT_EQ(second.call("notify_show", note("abc", "One again"))["ok"], true);
    auto again = daemon.notify_calls();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].replaces_id, 0u);
    // The mock numbers from 1: the first shown is 1, the second 2.
    EXPECT_EQ(again[0].replaces_id, 1u);

    EXPECT_EQ(second.call("notify_dismiss", {{"id", "xyz"}})["ok"], nullptr);
    EXPECT_EQ(daemon.close_calls(), std::vector<std::uint32_t>{2});
    // Gone already, or never shown: nothing to ask, and no error.
    EXPECT_EQ(second.call("notify_dismiss", {{"id", "xyz"}})["ok"], nullptr);
    EXPECT_EQ(second.call("notify_dismiss", {{"id", "never"}})["ok"], nullptr);
    EXPECT_EQ(daemon.close_calls(), std::vector<std::uint32_t>{2});
}

TEST(NotifyShow, IdsOfAnEarlierDaemonAreNotUsedWithALaterOne) {
    TempDir dir;
    {
        NotificationDaemon before;
        Headless first(in(dir));
        EXPECT_EQ(first.call("notify_show", note("abc", "One"))["ok"], true);
        EXPECT_EQ(first.call("notify_show", note("xyz", "Two"))["ok"], true);
        EXPECT_EQ(first.finish(), 0);
    }
    // A new daemon numbers from 1 again: 1 and 2 may now be other programs' notifications.
    NotificationDaemon after;
    Headless second(in(dir));
    EXPECT_EQ(second.call("notify_dismiss", {{"id", "xyz"}})["ok"], nullptr);
    EXPECT_EQ(after.close_calls(), std::vector<std::uint32_t>{});
    EXPECT_EQ(second.call("notify_show", note("abc", "One again"))["ok"], true);
    auto calls = after.notify_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].replaces_id, 0u);
    // Ours from now on: the same id replaces again.
    EXPECT_EQ(second.call("notify_show", note("abc", "Three"))["ok"], true);
    calls = after.notify_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].replaces_id, 1u);
}

TEST(NotifyShow, ForgetsWhatTheDaemonClosed) {
    NotificationDaemon daemon;
    TempDir dir;
    Headless host(in(dir));
    EXPECT_EQ(host.call("notify_show", note("abc", "One"))["ok"], true);
    auto file = dir.path() / "notifications.json";
    ASSERT_NE(read_file(file).find("ef09e0f4895a251d"), std::string::npos) << read_file(file);
    // The user closes it at the daemon, which says so: the entry goes, and nothing is left to
    // ask the daemon to close.
    daemon.close_by_user(1);
    EXPECT_TRUE(eventually([&] {
        return read_file(file).find("ef09e0f4895a251d") == std::string::npos;
    })) << read_file(file);
    EXPECT_EQ(host.call("notify_dismiss", {{"id", "abc"}})["ok"], nullptr);
    EXPECT_EQ(daemon.close_calls(), std::vector<std::uint32_t>{});

    // A replacement after the daemon closed it starts anew.
    daemon.clear_calls();
    EXPECT_EQ(host.call("notify_show", note("abc", "One"))["ok"], true);
    auto calls = daemon.notify_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].replaces_id, 0u);
}

TEST(NotifyShow, DoNotDisturbShowsNothingAndDismissStillWorks) {
    NotificationDaemon daemon;
    TempDir dir;
    Headless host(in(dir));
    EXPECT_EQ(host.call("notify_show", note("abc", "Before"))["ok"], true);
    EXPECT_EQ(host.call("set_do_not_disturb", {{"on", true}})["ok"], nullptr);
    EXPECT_EQ(host.call("notify_show", note("xyz", "Quiet"))["ok"], false);
    EXPECT_EQ(daemon.notify_calls().size(), 1u);
    EXPECT_EQ(host.call("notify_dismiss", {{"id", "abc"}})["ok"], nullptr);
    EXPECT_EQ(daemon.close_calls().size(), 1u);
    // The permission is a different thing.
    EXPECT_EQ(host.call("notify_permission")["ok"], "granted");
}

TEST(NotifyShow, WithoutADaemonShowRejectsAndDismissOfNothingIsFine) {
    TempDir dir;
    Headless host(in(dir));
    auto error = host.call_error("notify_show", note("abc", "Nobody"));
    EXPECT_NE(error.find("org.freedesktop.Notifications"), std::string::npos) << error;
    EXPECT_EQ(host.call("notify_dismiss", {{"id", "abc"}})["ok"], nullptr);
}

TEST(NotificationClick, OpensThePathOfOurNotificationOnly) {
    NotificationDaemon daemon;
    TempDir dir;
    Headless host(
        HeadlessOptions{.args = {"--data-dir", dir.path().string()}, .launch = {"--hidden"}});
    Json with_path = {{"note", {{"id", "abc"}, {"title", "T"}, {"path", "/chats/42"}}}};
    EXPECT_EQ(host.call("notify_show", with_path)["ok"], true);
    auto calls = daemon.notify_calls();
    ASSERT_EQ(calls.size(), 1u);
    host.take_events();

    // Another action, and someone else's notification: nothing happens. Signals arrive in
    // order, so the click that follows shows these were passed over.
    daemon.invoke_action(1, "other");
    daemon.invoke_action(77, "default");
    daemon.invoke_action(1, "default");
    host.wait_for([](const Json& l) {
        return l.value("event", "") == "desktop" && l["payload"]["kind"] == "opened";
    });
    EXPECT_EQ(host.call("take_opened")["ok"], Json::array({"/chats/42"}));
    EXPECT_EQ(host.call("take_links")["ok"], Json::array());
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);
}

TEST(NotifyPermission, FollowsTheDaemonAndItsInhibition) {
    TempDir dir;
    Headless host(in(dir));
    for (const char* command : {"notify_permission", "notify_request"}) {
        EXPECT_EQ(host.call(command)["ok"], "denied") << command << " without a daemon";
    }
    {
        NotificationDaemon daemon;
        for (const char* command : {"notify_permission", "notify_request"}) {
            EXPECT_EQ(host.call(command)["ok"], "granted") << command;
        }
        daemon.set_inhibited(true);
        for (const char* command : {"notify_permission", "notify_request"}) {
            EXPECT_EQ(host.call(command)["ok"], "denied") << command << " while inhibited";
        }
        daemon.set_inhibited(false);
        EXPECT_EQ(host.call("notify_permission")["ok"], "granted");
    }
    EXPECT_EQ(host.call("notify_permission")["ok"], "denied") << "after the daemon ended";
}

TEST(NotifySettings, StartsTheDesktopsProgramOrRejectsWithItsError) {
    TempDir bin;
    auto record = bin.path() / "started";
    // Stand-ins for the desktops' settings programs: each writes its name and arguments.
    for (const char* program : {"gnome-control-center", "systemsettings"}) {
        auto file = bin.path() / program;
        std::ofstream(file) << "#!/bin/sh\necho \"" << program << " $*\" > " << record.string()
                            << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    struct Case {
        const char* desktop;
        const char* started;
    };
    const Case cases[] = {
        {"KDE", "systemsettings kcm_notifications\n"},
        {"ubuntu:GNOME", "gnome-control-center notifications\n"},
        {"Sway", "gnome-control-center notifications\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(record);
        TempDir dir;
        Headless host(in(dir, {{"PATH", bin.path().string()}, {"XDG_CURRENT_DESKTOP", c.desktop}}));
        EXPECT_EQ(host.call("notify_settings")["ok"], nullptr) << c.desktop;
        EXPECT_TRUE(eventually([&] { return read_file(record) == c.started; }))
            << c.desktop << ": " << read_file(record);
    }

    TempDir empty;
    TempDir dir;
    Headless host(in(dir, {{"PATH", empty.path().string()}, {"XDG_CURRENT_DESKTOP", "KDE"}}));
    auto error = host.call_error("notify_settings");
    EXPECT_NE(error.find("systemsettings"), std::string::npos) << error;
}

// Where the desktop has its own notification service, a notification goes there under its tag
// (so the same id replaces it, and a later run removes it), with the launch link as the default
// action's target; the freedesktop daemon, running too, gets nothing.
TEST(DesktopNotifications, ShowReplaceAndDismissByTag) {
    NotificationDaemon daemon;
    DesktopNotifications desktop;
    TempDir dir;
    {
        Headless host(in(dir));
        Json first = {{"note",
                       {{"id", "abc"},
                        {"title", "T & <x>"},
                        {"body", "B & <b>"},
                        {"path", "/chats/42"},
                        {"silent", true}}}};
        EXPECT_EQ(host.call("notify_show", first)["ok"], true);
        EXPECT_EQ(host.call("notify_show", note("abc", "Again"))["ok"], true);
        EXPECT_EQ(host.call("notify_show", note("other", "Other"))["ok"], true);
        EXPECT_EQ(host.call("notify_dismiss", {{"id", "other"}})["ok"], nullptr);
    }
    {
        Headless later(in(dir));
        EXPECT_EQ(later.call("notify_dismiss", {{"id", "abc"}})["ok"], nullptr);
    }
    const auto added = desktop.added();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].app_id, "com.parvel.desktop");
    EXPECT_EQ(added[0].id, "ef09e0f4895a251d");
    EXPECT_EQ(added[0].title, "T & <x>");
    // The service shows plain text: the body as it is.
    EXPECT_EQ(added[0].body, "B & <b>");
    EXPECT_EQ(added[0].default_action, "app.open-link");
    EXPECT_EQ(added[0].default_target, "parvel://notification?path=%2Fchats%2F42");
    EXPECT_EQ(added[1].id, added[0].id);
    EXPECT_EQ(added[1].title, "Again");
    EXPECT_EQ(added[1].body, std::nullopt);
    EXPECT_EQ(added[1].default_target, "parvel://notification?path=%2F");
    EXPECT_NE(added[2].id, added[0].id);
    const std::vector<std::pair<std::string, std::string>> removed = {
        {"com.parvel.desktop", added[2].id}, {"com.parvel.desktop", added[0].id}};
    EXPECT_EQ(desktop.removed(), removed);
    EXPECT_TRUE(daemon.notify_calls().empty());
    EXPECT_TRUE(daemon.close_calls().empty());
}

} // namespace
} // namespace parvel::testing
