#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "shell/menu.hpp"

// The tray icon as the org.kde.StatusNotifierItem interface publishes it, without a bus: its
// properties and what its methods mean. The tray puts it on the bus (tray.cpp).
namespace parvel::shell::gtk {

inline constexpr std::string_view item_interface = "org.kde.StatusNotifierItem";
inline constexpr std::string_view item_path = "/StatusNotifierItem";
inline constexpr std::string_view item_menu_path = "/MenuBar";
inline constexpr std::string_view watcher_name = "org.kde.StatusNotifierWatcher";
inline constexpr std::string_view watcher_path = "/StatusNotifierWatcher";

extern const char* const status_notifier_item_xml;

// The bus name the item goes by: "org.kde.StatusNotifierItem-<pid>-<n>".
[[nodiscard]] std::string item_bus_name(long pid, int n);

// What the item shows.
struct ItemState {
    std::string id;
    std::string title;
    std::string tooltip;
    Image icon;
};

// The image as ARGB32 in network byte order (A, R, G, B bytes a pixel), rows top to bottom.
[[nodiscard]] std::vector<std::uint8_t> argb_bytes(const Image& image);

// a(iiay): the image at its one size; an empty array for an empty image. Floating.
[[nodiscard]] GVariant* icon_pixmap(const Image& image);

// A property of the item interface, or null for an unknown name. Floating.
[[nodiscard]] GVariant* item_property(const ItemState& state, std::string_view name);

// What a method of the item interface asks of the application.
struct ItemCall {
    bool known = false;
    // The click it stands for; nothing for calls that are only answered (Scroll).
    std::optional<TrayClick> click;
};

// Activate is the primary (left) click; SecondaryActivate the middle one; ContextMenu the
// right one, for hosts that ask the item to show its menu (the menu is on the bus for them).
[[nodiscard]] ItemCall item_call(std::string_view method);

} // namespace parvel::shell::gtk
