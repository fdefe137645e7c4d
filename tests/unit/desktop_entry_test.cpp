// The XDG autostart entry: its Exec line, its text, and which entries count as ours and on.
#include <array>

#include <gtest/gtest.h>

#include "window/desktop_entry.hpp"

namespace parvel::window {
namespace {

TEST(DesktopEntry, ExecArgumentsAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        const char* arg;
        const char* written;
    };
    const Case cases[] = {
        {"/usr/bin/parvel", "/usr/bin/parvel"},
        {"--hidden", "--hidden"},
        {"/opt/My Apps/parvel", "\"/opt/My Apps/parvel\""},
        {"/opt/a\"b", "\"/opt/a\\\"b\""},
        {"/opt/$HOME`x`", "\"/opt/\\$HOME\\`x\\`\""},
        {"/opt/a\\b", "\"/opt/a\\\\b\""},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/100%", "/opt/100%%"},
        {"/opt/100% off", "\"/opt/100%% off\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exec_argument(c.arg), c.written) << c.arg;
    }
}

TEST(DesktopEntry, TheExecValueEscapesBackslashesAgainAsAStringValue) {
    // A literal backslash inside a quoted argument takes four in the file.
    const std::array<std::string, 2> argv{"/opt/a\\b c/parvel", "--hidden"};
    EXPECT_EQ(exec_value(argv), "\"/opt/a\\\\\\\\b c/parvel\" --hidden");
    const std::array<std::string, 1> newline{"/opt/a\nb"};
    EXPECT_EQ(exec_value(newline), "\"/opt/a\\nb\"");
}

TEST(DesktopEntry, TheEntryLaunchesHiddenAndReadsBackAsOn) {
    const std::array<std::string, 2> argv{"/usr/lib/parvel/parvel", "--hidden"};
    const auto exec = exec_value(argv);
    const auto text = autostart_entry_text(exec, "Parvel");
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Parvel\n"
                    "Exec=/usr/lib/parvel/parvel --hidden\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(autostart_entry_enabled(text, exec));
}

TEST(DesktopEntry, OnlyOurEnabledEntryCountsAsOn) {
    const std::string exec = "/usr/bin/parvel --hidden";
    struct Case {
        const char* name;
        const char* text;
        bool on;
    };
    const Case cases[] = {
        {"ours", "[Desktop Entry]\nExec=/usr/bin/parvel --hidden\n", true},
        {"spaces and CRLF", "[Desktop Entry]\r\nExec = /usr/bin/parvel --hidden\r\n", true},
        {"comments", "# x\n[Desktop Entry]\n# Hidden=true\nExec=/usr/bin/parvel --hidden\n", true},
        {"hidden", "[Desktop Entry]\nExec=/usr/bin/parvel --hidden\nHidden=true\n", false},
        {"hidden first", "[Desktop Entry]\nHidden=true\nExec=/usr/bin/parvel --hidden\n", false},
        {"gnome off",
         "[Desktop Entry]\nExec=/usr/bin/parvel --hidden\nX-GNOME-Autostart-enabled=false\n",
         false},
        {"hidden false", "[Desktop Entry]\nExec=/usr/bin/parvel --hidden\nHidden=false\n", true},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/other --hidden\n", false},
        {"not hidden", "[Desktop Entry]\nExec=/usr/bin/parvel\n", false},
        {"no exec", "[Desktop Entry]\nType=Application\n", false},
        {"exec in another group",
         "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/usr/bin/parvel --hidden\n",
         false},
        {"hidden in another group",
         "[Desktop Entry]\nExec=/usr/bin/parvel --hidden\n[Desktop Action x]\nHidden=true\n", true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(autostart_entry_enabled(c.text, exec), c.on) << c.name;
    }
}

} // namespace
} // namespace parvel::window
