#pragma once

#include <string_view>

// The ids of the menu bar's and the tray menu's own items: what a menu event names when one is
// chosen. The menus are built with them (menus.hpp) and the events dispatched by them
// (dispatch.hpp).
namespace parvel::menu {

// File
inline constexpr std::string_view settings_item = "settings";
inline constexpr std::string_view updates_item = "updates";
inline constexpr std::string_view quit_item = "quit";
// View
inline constexpr std::string_view reload_item = "reload";
inline constexpr std::string_view zoom_in_item = "zoom-in";
inline constexpr std::string_view zoom_out_item = "zoom-out";
inline constexpr std::string_view zoom_reset_item = "zoom-reset";
inline constexpr std::string_view inspector_item = "inspector";
// The tray menu (with quit_item)
inline constexpr std::string_view open_item = "open";
inline constexpr std::string_view quiet_item = "quiet";

} // namespace parvel::menu
