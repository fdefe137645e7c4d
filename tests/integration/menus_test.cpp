// The menus, the tray icon, the unread badge and the clipboard as the shell receives them.
#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace parvel::testing {
namespace {

// LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG when a message language is chosen.
// Removing them lets `lang` decide alone, whatever the environment the tests run in.
HeadlessOptions in_dir(const TempDir& dir, const char* lang = "C.UTF-8",
                       std::vector<std::string> launch = {}) {
    return {.args = {"--data-dir", dir.path().string()},
            .launch = std::move(launch),
            .env = {{"LANGUAGE", std::nullopt},
                    {"LC_ALL", std::nullopt},
                    {"LC_MESSAGES", std::nullopt},
                    {"LANG", lang}}};
}

// The labels of a menu in order, "-" for separators, with ids, check marks and accelerators:
// "Settings…=settings[CmdOrCtrl+,]", "Do Not Disturb=quiet(on)", "Close Window<close_window>".
std::vector<std::string> labels(const Json& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) {
        const auto& kind = item["kind"];
        // Separators are finished here, before the text is read, because they need not carry one.
        if (kind == "separator") {
            out.emplace_back("-");
            continue;
        }
        std::string text = item["text"].get<std::string>();
        if (kind == "action" || kind == "check") {
            text += "=" + item["id"].get<std::string>();
        }
        if (kind == "standard") {
            text += "<" + item["item"].get<std::string>() + ">";
        }
        if (kind == "check") {
            text += item["checked"] == true ? "(on)" : "(off)";
        }
        if (item.contains("accelerator")) {
            text += "[" + item["accelerator"].get<std::string>() + "]";
        }
        // A submenu is flattened into a single string by recursion: its label, a colon, then its
        // items separated by spaces, as in "Window: Minimize<minimize> Maximize<maximize>".
        if (kind == "submenu") {
            text += ":";
            for (const auto& inner : labels(item["items"])) {
                text += " " + inner;
            }
        }
        out.push_back(text);
    }
    return out;
}

// Searches the lines read so far and does not read any itself, so make a call or wait for a line
// first. The result goes back to the host's start, which is why the tests compare sizes or take
// the last element.
std::vector<Json> lines_with(Headless& host, const char* key) {
    std::vector<Json> found;
    for (const auto& l : host.lines()) {
        if (l.contains(key)) {
            found.push_back(l[key]);
        }
    }
    return found;
}

// One string for each top-level menu, in the form that labels() produces.
const std::vector<std::string> english_bar = {
    "File: Settings…=settings[CmdOrCtrl+,] - Close Window<close_window> - Quit Parvel=quit",
    "Edit: Undo<undo> Redo<redo> - Cut<cut> Copy<copy> Paste<paste> Select All<select_all>",
    "View: Reload=reload[CmdOrCtrl+R] - Zoom In=zoom-in[CmdOrCtrl+=] Zoom "
    "Out=zoom-out[CmdOrCtrl+-] Actual Size=zoom-reset[CmdOrCtrl+0]",
    "Window: Minimize<minimize> Maximize<maximize>",
};
// Ids, standard items and accelerators equal those of english_bar; just the labels are translated,
// so the commands do not depend on the language.
const std::vector<std::string> russian_bar = {
    "Файл: Настройки…=settings[CmdOrCtrl+,] - Закрыть окно<close_window> - Выйти из "
    "Parvel=quit",
    "Правка: Отменить<undo> Повторить<redo> - Вырезать<cut> Копировать<copy> Вставить<paste> "
    "Выделить всё<select_all>",
    "Вид: Перезагрузить=reload[CmdOrCtrl+R] - Крупнее=zoom-in[CmdOrCtrl+=] "
    "Мельче=zoom-out[CmdOrCtrl+-] Обычный размер=zoom-reset[CmdOrCtrl+0]",
    "Окно: Свернуть<minimize> Развернуть<maximize>",
};

TEST(Menus, StartInTheSystemLanguageWithTheTrayBeforeTheWindow) {
    struct Case {
        const char* lang;
        const std::vector<std::string>& bar;
        std::vector<std::string> tray;
    };
    const Case cases[] = {
        {"C.UTF-8",
         english_bar,
         {"Open=open", "-", "Do Not Disturb=quiet(off)", "-", "Quit Parvel=quit"}},
        {"ru_RU.UTF-8",
         russian_bar,
         {"Открыть=open", "-", "Не беспокоить=quiet(off)", "-", "Выйти из Parvel=quit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        TempDir dir;
        Headless host(in_dir(dir, c.lang));
        // The answer itself is not needed. Waiting for it makes the client read the menu and tray
        // lines written before it, which lines_with then finds.
        host.call("desktop_state");
        auto bars = lines_with(host, "menu_bar");
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(labels(bars[0]), c.bar);
        auto trays = lines_with(host, "tray_created");
        ASSERT_EQ(trays.size(), 1u);
        EXPECT_EQ(trays[0]["id"], "main");
        EXPECT_EQ(trays[0]["tooltip"], "Parvel");
        EXPECT_EQ(trays[0]["icon"], "mark");
        EXPECT_EQ(labels(trays[0]["menu"]), c.tray);
    }
}

// The tray's first menu comes inside "tray_created", and later ones come as "tray_menu". So after
// the start there is one bar and no "tray_menu", and the change to Russian adds one of each.
TEST(Menus, SetLanguageRebuildsBothAndKeepsTheCheckMark) {
    TempDir dir;
    Headless host(in_dir(dir));
    host.call("set_do_not_disturb", {{"on", true}});
    host.call("set_language", {{"language", "en"}}); // already in effect: nothing rebuilt
    EXPECT_EQ(lines_with(host, "menu_bar").size(), 1u);
    EXPECT_TRUE(lines_with(host, "tray_menu").empty());

    EXPECT_EQ(host.call("set_language", {{"language", "ru"}})["ok"], nullptr);
    auto bars = lines_with(host, "menu_bar");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(labels(bars[1]), russian_bar);
    auto trays = lines_with(host, "tray_menu");
    ASSERT_EQ(trays.size(), 1u);
    EXPECT_EQ(labels(trays[0]),
              (std::vector<std::string>{"Открыть=open", "-", "Не беспокоить=quiet(on)", "-",
                                        "Выйти из Parvel=quit"}));
    // The check item of the rebuilt menu follows do-not-disturb from then on.
    host.send({{"menu", "quiet"}});
    // Do-not-disturb was switched on by the command, and the menu click has just switched it off.
    // The menu rebuilt here must therefore show "(off)" and not the state it had at the previous
    // rebuild.
    host.call("set_language", {{"language", "en"}});
    bars = lines_with(host, "menu_bar");
    EXPECT_EQ(labels(bars.back()), english_bar);
    // Index 2 is the check item, after "Open" and a separator.
    EXPECT_EQ(labels(lines_with(host, "tray_menu").back())[2], "Do Not Disturb=quiet(off)");
}

// Clicks on the menu item and the command change one shared state. From off, two clicks give on
// and off, then the command gives on, and each change sends one "tray_check" line.
TEST(Tray, QuietItemTogglesItsCheckMarkAndAnnounces) {
    TempDir dir;
    Headless host(in_dir(dir));
    host.send({{"menu", "quiet"}});
    host.send({{"menu", "quiet"}});
    // Menu lines get no answer of their own, so this call also serves to wait until both clicks
    // have been handled and their output read.
    host.call("set_do_not_disturb", {{"on", true}});
    EXPECT_EQ(lines_with(host, "tray_check"),
              Json::parse(R"([{"id":"quiet","checked":true},{"id":"quiet","checked":false},
                              {"id":"quiet","checked":true}])")
                  .get<std::vector<Json>>());
}

TEST(Tray, OnlyReleasingTheLeftButtonShowsTheWindow) {
    struct Case {
        const char* button;
        const char* state;
        bool shows;
    };
    const Case cases[] = {
        {"left", "released", true},  {"left", "pressed", false},    {"right", "released", false},
        {"right", "pressed", false}, {"middle", "released", false},
    };
    // Each case gets a fresh host with a hidden window; otherwise a window shown by the first case
    // would stay visible and hide the result of the later ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.state);
        TempDir dir;
        Headless host(in_dir(dir, "C.UTF-8", {"--hidden"}));
        host.send({{"tray", {{"button", c.button}, {"state", c.state}}}});
        EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], c.shows);
    }
    // A click on an already visible window changes nothing.
    TempDir dir;
    Headless host(in_dir(dir));
    host.call("desktop_state");
    // Discards the events of the start, so that the check below sees just what the click caused.
    host.take_events();
    host.send({{"tray", {{"button", "left"}, {"state", "released"}}}});
    // Calls are taken in order after the tray line, so once this is answered an event from the
    // click would have been read.
    host.call("desktop_state");
    EXPECT_TRUE(host.take_events().empty());
}

// With no tray host there would be no icon to bring a hidden window back, so closing must leave it
// on the taskbar. The window still counts as not visible, which gives the single event with value
// false.
TEST(Tray, WithoutATrayHostCloseMinimizesAndExplainsNothing) {
    TempDir dir;
    Headless host(in_dir(dir));
    host.call("desktop_state");
    host.take_events();
    host.send({{"tray_host", false}});
    host.send({{"window", "close"}});
    host.call("desktop_state");
    EXPECT_EQ(host.take_events(), (std::vector<Json>{{{"kind", "visible"}, {"value", false}}}));
    EXPECT_TRUE(lines_with(host, "dialog").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json")) << "the tray is not explained";
    // Restored from the taskbar: the window was minimized, not hidden.
    host.send({{"window", "restore"}});
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);

    // Once a host shows the icon, closing explains the tray and hides.
    host.send({{"tray_host", true}});
    host.send({{"window", "close"}});
    // No call follows the close, so the test has to wait for the dialog line to arrive. The dialog
    // is left unanswered.
    auto dialog = host.wait_for([](const Json& l) { return l.contains("dialog"); });
    EXPECT_EQ(dialog["title"], "Parvel stays connected");
}

// Counts 1 to 9 have an overlay of their own, and from 10 on they share "overlay-9+" while "count"
// stays exact, as 250 shows. Zero and negative counts give the plain icon and a null badge.
TEST(Badge, TrayDotAndTaskbarCountFollowTheCount) {
    struct Case {
        long long count;
        const char* tray_icon;
        Json badge;
    };
    const Case cases[] = {
        {5, "mark-dot", {{"count", 5}, {"overlay", "overlay-5"}}},
        {0, "mark", nullptr},
        {1, "mark-dot", {{"count", 1}, {"overlay", "overlay-1"}}},
        {9, "mark-dot", {{"count", 9}, {"overlay", "overlay-9"}}},
        {10, "mark-dot", {{"count", 10}, {"overlay", "overlay-9+"}}},
        {250, "mark-dot", {{"count", 250}, {"overlay", "overlay-9+"}}},
        {-3, "mark", nullptr},
    };
    TempDir dir;
    Headless host(in_dir(dir));
    // All cases run on one host, so the order matters: 0 comes after 5 and -3 after 250, which
    // checks that a badge already shown is removed. The last line of each kind belongs to the
    // current case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(host.call("set_badge", {{"count", c.count}})["ok"], nullptr);
        EXPECT_EQ(lines_with(host, "tray_icon").back(), c.tray_icon);
        EXPECT_EQ(lines_with(host, "badge").back(), c.badge);
    }
}

// Empty text and no text are different states: after writing "" a read succeeds with "", whereas a
// clipboard without text gives an error.
TEST(Clipboard, CarriesTextAndRefusesOtherContent) {
    TempDir dir;
    Headless host(in_dir(dir));
    EXPECT_EQ(host.call_error("clipboard_read"), "the clipboard holds no text");
    // Mixes Cyrillic, a newline, a tab, quotes and a four-byte UTF-8 character, which must all
    // come back unchanged through the JSON lines in both directions.
    const std::string text = "Привет,\n\ttab and \"quotes\" \xF0\x9F\x98\x80";
    EXPECT_EQ(host.call("clipboard_write", {{"text", text}})["ok"], nullptr);
    EXPECT_EQ(host.call("clipboard_read")["ok"], text);
    EXPECT_EQ(host.call("clipboard_write", {{"text", ""}})["ok"], nullptr);
    EXPECT_EQ(host.call("clipboard_read")["ok"], "");
    // Another program puts an image there.
    host.send({{"clipboard", nullptr}});
    EXPECT_EQ(host.call_error("clipboard_read"), "the clipboard holds no text");
    // Requires that a number is refused with some text, without fixing the wording.
    EXPECT_NE(host.call_error("clipboard_write", {{"text", 5}}), "");
}

} // namespace
} // namespace parvel::testing
