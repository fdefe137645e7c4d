// Start at login through the command table: the XDG autostart entry of a configuration folder
// of the test's own, and desktop_state reading it back.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace parvel::testing {
namespace {

HeadlessOptions with_config(const TempDir& dir) {
    return {.args = {"--data-dir", (dir / "app").string()},
            .env = {{"XDG_CONFIG_HOME", (dir / "config").string()}}};
}

bool autostart_state(Headless& host) {
    return host.call("desktop_state")["ok"]["autostart"].get<bool>();
}

TEST(Autostart, TheEntryStartsThisProgramHiddenAndGoesAgain) {
    TempDir dir;
    Headless host(with_config(dir));
    const auto entry = dir / "config" / "autostart" / "com.parvel.desktop.desktop";
    EXPECT_FALSE(autostart_state(host));

    EXPECT_EQ(host.call("set_autostart", {{"on", true}})["ok"], nullptr);
    ASSERT_TRUE(std::filesystem::is_regular_file(entry));
    const auto program = std::filesystem::canonical(PARVEL_HEADLESS_PATH).string();
    EXPECT_EQ(read_file(entry), "[Desktop Entry]\nType=Application\nName=Parvel\nExec=" + program +
                                    " --hidden\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(autostart_state(host));
    // Again: the same entry, still on.
    EXPECT_EQ(host.call("set_autostart", {{"on", true}})["ok"], nullptr);
    EXPECT_TRUE(autostart_state(host));
    // Nothing else is left in the folder (the write went through a temporary).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1);

    EXPECT_EQ(host.call("set_autostart", {{"on", false}})["ok"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(autostart_state(host));
    // Removing an absent entry is done, too.
    EXPECT_EQ(host.call("set_autostart", {{"on", false}})["ok"], nullptr);
    // No desktop event is sent for it: only the start's.
    EXPECT_EQ(host.take_events().size(), 1u);
}

TEST(Autostart, AnEntrySwitchedOffOrNotOursReadsAsOff) {
    TempDir dir;
    Headless host(with_config(dir));
    const auto entry = dir / "config" / "autostart" / "com.parvel.desktop.desktop";
    EXPECT_EQ(host.call("set_autostart", {{"on", true}})["ok"], nullptr);
    const std::string ours = read_file(entry);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"switched off in the session's settings", ours + "Hidden=true\n"},
        {"disabled", ours.substr(0, ours.find("X-GNOME")) + "X-GNOME-Autostart-enabled=false\n"},
        {"another program",
         "[Desktop Entry]\nType=Application\nName=Parvel\nExec=/usr/bin/true --hidden\n"},
    };
    for (const auto& c : cases) {
        write_file(entry, c.text);
        EXPECT_FALSE(autostart_state(host)) << c.name;
        // Switching it on makes it ours and on again.
        EXPECT_EQ(host.call("set_autostart", {{"on", true}})["ok"], nullptr) << c.name;
        EXPECT_TRUE(autostart_state(host)) << c.name;
    }
}

TEST(Autostart, AFolderThatCannotBeMadeRejectsWithTheStepAndItsReason) {
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    write_file(dir / "config" / "autostart", "not a folder");
    Headless host(with_config(dir));
    const auto folder = (dir / "config" / "autostart").string();
    EXPECT_EQ(host.call_error("set_autostart", {{"on", true}}).rfind("create " + folder + ": ", 0),
              0u);
    EXPECT_EQ(host.call_error("set_autostart", {{"on", false}}),
              "remove " + folder + "/com.parvel.desktop.desktop: Not a directory");
    EXPECT_FALSE(autostart_state(host));
}

} // namespace
} // namespace parvel::testing
