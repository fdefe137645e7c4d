#pragma once

#include <optional>
#include <string>

#include "menu/items.hpp"
#include "menu/texts.hpp"
#include "shell/shell.hpp"

// The two native menus: the window's menu bar and the tray icon's menu.
namespace parvel::menu {

// The tray menu's do-not-disturb check item, once the tray menu is built. Main thread only.
struct TrayMenu {
    std::optional<std::string> quiet;
};

// The menu bar; "Check for Updates…" only when updates are configured, the web inspector's item
// only when the build offers it (development builds).
[[nodiscard]] shell::Menu app_menu(const Texts& t, bool updates, bool inspector = false);
// The tray menu, its check item showing `do_not_disturb`.
[[nodiscard]] shell::Menu tray_menu(const Texts& t, bool do_not_disturb);

// Builds the menu bar in the language in effect and makes it the window's.
[[nodiscard]] Status build_app_menu(shell::Shell& shell, const Settings& settings, bool updates,
                                    bool inspector);
// The tray menu in the language in effect; its check item is kept in `kept`.
[[nodiscard]] shell::Menu build_tray_menu(const Settings& settings, TrayMenu& kept);
// Both menus again, whole: the menu bar, then the tray's menu if the tray exists.
[[nodiscard]] Status rebuild_menus(shell::Shell& shell, const Settings& settings, TrayMenu& kept,
                                   bool updates, bool inspector);

} // namespace parvel::menu
