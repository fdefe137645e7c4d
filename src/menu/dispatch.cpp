#include "menu/dispatch.hpp"

namespace parvel::menu {

void dispatch(const MenuActions& actions, std::string_view item) {
    if (item == open_item) {
        actions.show_window();
    } else if (item == quit_item) {
        actions.quit();
    } else if (item == quiet_item) {
        actions.toggle_do_not_disturb();
    } else if (item == reload_item) {
        actions.reload();
    } else if (item == inspector_item) {
        actions.show_inspector();
    } else if (item == zoom_in_item) {
        actions.zoom(1);
    } else if (item == zoom_out_item) {
        actions.zoom(-1);
    } else if (item == zoom_reset_item) {
        actions.zoom(0);
    } else if (item == settings_item) {
        actions.show_page_view("settings");
    } else if (item == updates_item) {
        actions.show_page_view("checkUpdates");
    }
}

} // namespace parvel::menu
