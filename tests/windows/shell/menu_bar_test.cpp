// The menu bar as Windows holds it: the application's real menus in both languages, check items,
// and the accelerator table.

#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

#include "menu/menus.hpp"
#include "shell/win32/menu_bar.hpp"
#include "shell/win32/menu_builder.hpp"
#include "windows/shell/helpers.hpp"

namespace parvel::shell::win32 {
namespace {

// The table's entries as "virt ctrl 0x52 #265".
std::vector<std::string> describe_accelerators(HACCEL table) {
    std::vector<std::string> out;
    const int count = CopyAcceleratorTableW(table, nullptr, 0);
    std::vector<ACCEL> entries(static_cast<std::size_t>(count));
    CopyAcceleratorTableW(table, entries.data(), count);
    for (const ACCEL& a : entries) {
        std::string line;
        line += (a.fVirt & FVIRTKEY) ? "virt" : "char";
        line += (a.fVirt & FCONTROL) ? " ctrl" : "";
        line += (a.fVirt & FSHIFT) ? " shift" : "";
        line += (a.fVirt & FALT) ? " alt" : "";
        char key[8];
        std::snprintf(key, sizeof key, " 0x%02X", a.key);
        line += key;
        line += " #" + std::to_string(a.cmd);
        out.push_back(std::move(line));
    }
    return out;
}

TEST(WindowsMenuBar, TheApplicationsMenusBecomeAWindowsMenuBar) {
    struct Case {
        const char* name;
        Language language;
        bool updates;
        const char* menu;
        std::vector<std::string> accelerators;
    };
    const Case cases[] = {
        {"english",
         Language::en,
         false,
         "[File > [Settings\u2026\tCtrl+, #256, -, Close Window #257, -, Quit Parvel #258], "
         "Edit > [Undo\tCtrl+Z #259, Redo\tCtrl+Y #260, -, Cut\tCtrl+X #261, Copy\tCtrl+C #262, "
         "Paste\tCtrl+V #263, Select All\tCtrl+A #264], "
         "View > [Reload\tCtrl+R #265, -, Zoom In\tCtrl+= #266, Zoom Out\tCtrl+- #267, "
         "Actual Size\tCtrl+0 #268], "
         "Window > [Minimize #269, Maximize #270]]",
         {"virt ctrl 0xBC #256", "virt ctrl 0x52 #265", "virt ctrl 0xBB #266",
          "virt ctrl 0xBD #267", "virt ctrl 0x30 #268"}},
        {"russian_with_updates",
         Language::ru,
         true,
         "[Файл > [Настройки\u2026\tCtrl+, #256, Проверить обновления\u2026 #257, -, "
         "Закрыть окно #258, -, Выйти из Parvel #259], "
         "Правка > [Отменить\tCtrl+Z #260, Повторить\tCtrl+Y #261, -, Вырезать\tCtrl+X #262, "
         "Копировать\tCtrl+C #263, Вставить\tCtrl+V #264, Выделить всё\tCtrl+A #265], "
         "Вид > [Перезагрузить\tCtrl+R #266, -, Крупнее\tCtrl+= #267, Мельче\tCtrl+- #268, "
         "Обычный размер\tCtrl+0 #269], "
         "Окно > [Свернуть #270, Развернуть #271]]",
         {"virt ctrl 0xBC #256", "virt ctrl 0x52 #266", "virt ctrl 0xBB #267",
          "virt ctrl 0xBD #268", "virt ctrl 0x30 #269"}},
    };
    for (const Case& c : cases) {
        auto bar = MenuBar::build(menu::app_menu(texts_for(c.language), c.updates));
        ASSERT_TRUE(bar) << c.name << ": " << bar.error();
        EXPECT_EQ(test::describe_menu(bar->handle()), c.menu) << c.name;
        ASSERT_NE(bar->accelerators(), nullptr) << c.name;
        EXPECT_EQ(describe_accelerators(bar->accelerators()), c.accelerators) << c.name;
        // What the numbers stand for, as chosen.
        const UINT reload = c.updates ? 266 : 265;
        EXPECT_EQ(bar->choose(reload)->id, "reload") << c.name;
        EXPECT_EQ(bar->choose(257 + (c.updates ? 1 : 0))->standard, StandardItem::close_window)
            << c.name;
        EXPECT_EQ(bar->choose(255), std::nullopt) << c.name;
        EXPECT_EQ(bar->accelerator_command('R', true, false, false), reload) << c.name;
    }
}

TEST(WindowsMenuBar, CheckItemsShowAndChangeTheirMark) {
    auto bar = MenuBar::build(
        {MenuItem::submenu("Tools", {MenuItem::check("spell", "Spelling", true),
                                     MenuItem::check("wrap", "Wrap & Fold", false)})});
    ASSERT_TRUE(bar) << bar.error();
    EXPECT_EQ(test::describe_menu(bar->handle()),
              "[Tools > [Spelling #256 checked, Wrap && Fold #257]]");
    // No accelerators, no table.
    EXPECT_EQ(bar->accelerators(), nullptr);
    // Chosen, each mark changes, as a click changes it.
    EXPECT_EQ(bar->choose(256)->id, "spell");
    EXPECT_EQ(bar->choose(257)->id, "wrap");
    EXPECT_EQ(test::describe_menu(bar->handle()),
              "[Tools > [Spelling #256, Wrap && Fold #257 checked]]");
    static_cast<void>(bar->choose(256));
    EXPECT_EQ(test::describe_menu(bar->handle()),
              "[Tools > [Spelling #256 checked, Wrap && Fold #257 checked]]");
}

TEST(WindowsMenuBar, AnAcceleratorThatDoesNotParseFailsTheBar) {
    auto bar = MenuBar::build({MenuItem::action("x", "Odd", "Ctrl+Hyper")});
    ASSERT_FALSE(bar);
    EXPECT_EQ(bar.error(), "the accelerator \"Ctrl+Hyper\" of \"Odd\" is not valid");
}

// The one builder of the bar and the tray refuses submenus that do not pair up (a list made by
// hand, not from a menu).
TEST(WindowsMenuBuilder, FillsSubmenusAndRefusesThemUnpaired) {
    using Kind = MenuBarEntry::Kind;
    const MenuBarEntry open{.kind = Kind::open_submenu, .command = 0, .text = "Sub"};
    const MenuBarEntry close{.kind = Kind::close_submenu};
    const MenuBarEntry item{.kind = Kind::item, .command = 7, .text = "A & B", .checked = true};
    const MenuBarEntry separator{.kind = Kind::separator};
    struct Case {
        const char* name;
        std::vector<MenuBarEntry> entries;
        std::string menu_or_error;
    };
    const Case cases[] = {
        {"paired", {open, item, close, separator}, "[Sub > [A & B #7 checked], -]"},
        {"closed_never_opened", {item, close}, "a submenu is closed that was never opened"},
        {"closed_once_too_often",
         {open, close, close},
         "a submenu is closed that was never opened"},
        {"never_closed", {open, open, item, close}, "a submenu is never closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filled = fill_menu(OwnedMenu(CreatePopupMenu()), c.entries);
        EXPECT_EQ(filled ? test::describe_menu(filled->get()) : filled.error(), c.menu_or_error);
    }
}

} // namespace
} // namespace parvel::shell::win32
