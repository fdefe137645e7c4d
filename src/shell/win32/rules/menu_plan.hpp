#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/menu.hpp"
#include "shell/win32/rules/accelerator.hpp"
#include "shell/win32/rules/tray_entries.hpp"

// The window's menu bar in the shapes Windows' menus and accelerator table take, without Windows
// headers: the calls that build it in order, the command numbers its items answer with and what
// each stands for, and the accelerators.
namespace parvel::shell::win32 {

// Commands are numbered from here in menu order. They stay clear of the dialog-control ids
// (IDOK and the like) and within the 16 bits WM_COMMAND and an accelerator carry.
inline constexpr std::uint32_t first_menu_command = 0x100;
inline constexpr std::uint32_t last_menu_command = 0xFFFF;

// One call that builds the bar, in the shape the tray's popup menu is built from, so that one
// builder makes both: an item's command is 0 for an item without an id (it does nothing), and
// its text is the label with every '&' doubled, then a tab and the accelerator's text when the
// item has one.
using MenuBarEntry = TrayMenuEntry;

// What a command stands for: an action or check item's id, or a standard item.
struct MenuCommand {
    MenuItem::Kind kind = MenuItem::Kind::action;
    std::string id;
    StandardItem standard = StandardItem::close_window;

    bool operator==(const MenuCommand&) const = default;
};

struct MenuAccelerator {
    std::uint32_t command = 0;
    KeyAccelerator key;

    bool operator==(const MenuAccelerator&) const = default;
};

struct MenuBarPlan {
    std::vector<MenuBarEntry> entries;
    // Command first_menu_command + n is commands[n].
    std::vector<MenuCommand> commands;
    // Enabled items' accelerators, in menu order.
    std::vector<MenuAccelerator> accelerators;

    // Nothing for a number the menu does not have.
    [[nodiscard]] const MenuCommand* command(std::uint32_t number) const;
    // The command of the first accelerator of exactly these key and modifiers.
    [[nodiscard]] std::optional<std::uint32_t> accelerator_command(unsigned key, bool control,
                                                                   bool shift, bool alt) const;
};

// Every action, check and standard item gets a command (an action or check item without an id
// does not). The standard edit items show the keys the web view itself answers ("Ctrl+C") but
// are not in the accelerator table: a table entry would take those keys from the page's own
// handlers (its editors' undo, for one). Fails for an accelerator that does not parse, naming
// it, and for a menu with more items than commands.
[[nodiscard]] std::expected<MenuBarPlan, std::string> plan_menu_bar(const Menu& menu);

} // namespace parvel::shell::win32
