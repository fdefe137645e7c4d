#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "core/json.hpp"
#include "shell/menu.hpp"

// The main window's menu bar: GTK widgets built from the menu model, and read back from them.
namespace parvel::shell::gtk {

// What the items do when chosen. Main thread.
struct MenuBarActions {
    // Action and check items, by their id.
    std::function<void(std::string_view id)> item;
    std::function<void(StandardItem)> standard;
};

// Every accelerator of `menu` parses; otherwise the first that does not, named.
[[nodiscard]] Status check_menu(const Menu& menu);

// A new GtkMenuBar (a floating reference) showing `menu`, with its accelerators in
// `accelerators`. Labels are shown as written: no mnemonics. `menu` must have passed check_menu.
[[nodiscard]] GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accelerators,
                                        const MenuBarActions& actions);

// The menu bar as GTK shows it: per item its kind, label, the accelerator as GTK writes it,
// check state and submenu.
[[nodiscard]] Json describe_menu_bar(GtkWidget* bar);

// Carries out the menu accelerator that the key press `event` in `window` means, whatever
// keyboard layout group is active (choose_accelerator); false when it means none. GTK's own
// matching only reads another group's key when the active group has no key for that value at
// all: with a Russian layout, "," is on another key there, so Ctrl+, would never act.
[[nodiscard]] bool activate_accelerator(GtkWindow* window, GtkAccelGroup* accelerators,
                                        const GdkEventKey& event);

// Activates the item whose id is `id`, or the standard item of that name ("close_window"), as a
// click on it would; false when there is none.
[[nodiscard]] bool activate_menu_item(GtkWidget* bar, std::string_view id);

} // namespace parvel::shell::gtk
