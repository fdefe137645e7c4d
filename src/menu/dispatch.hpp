#pragma once

#include <functional>
#include <string_view>

#include "menu/items.hpp"

// What a chosen menu or tray item does, as the actions the application gives (menu bar and tray
// menu alike, on the main thread).
namespace parvel::menu {

struct MenuActions {
    std::function<void()> show_window = [] {};
    std::function<void()> quit = [] {};
    std::function<void()> toggle_do_not_disturb = [] {};
    std::function<void()> reload = [] {};
    std::function<void()> show_inspector = [] {};
    // One step in (1), one out (-1), or back to the actual size (0).
    std::function<void(int step)> zoom = [](int) {};
    // Brings the window up and tells the page to show one of its views: the kind of the desktop
    // event it is told with ("settings", "checkUpdates").
    std::function<void(std::string_view kind)> show_page_view = [](std::string_view) {};
};

// Carries out the action of the item with this id; an id that is none of ours does nothing.
void dispatch(const MenuActions& actions, std::string_view item);

} // namespace parvel::menu
