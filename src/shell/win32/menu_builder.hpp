#pragma once

#include <expected>
#include <string>
#include <vector>
#include <windows.h>

#include "core/handle.hpp"
#include "shell/win32/rules/tray_entries.hpp"

// The one builder of Windows menus, for the menu bar and the tray's popup menu alike.
namespace parvel::shell::win32 {

// A menu handle, destroyed with its owner (its submenus with it) until a parent menu, a window
// or the caller takes it.
using OwnedMenu = core::Handle<HMENU, ::DestroyMenu>;

// Fills `root` from a flat list of entries (the menu bar's or the tray's): items with their
// labels, check marks and greyed state, each answering its entry's command; separators; and
// submenus, opened by `open_submenu` (its label and state) and closed by `close_submenu`, the
// entries between belonging to them. Fails naming the call that failed, and for submenus that do
// not pair up.
[[nodiscard]] std::expected<OwnedMenu, std::string>
fill_menu(OwnedMenu root, const std::vector<TrayMenuEntry>& entries);

} // namespace parvel::shell::win32
