#include "menu/menus.hpp"

namespace parvel::menu {

using shell::MenuItem;
using shell::StandardItem;

shell::Menu app_menu(const Texts& t, bool updates, bool inspector) {
    std::vector<MenuItem> file{
        MenuItem::action(std::string(settings_item), t.settings, "CmdOrCtrl+,")};
    if (updates) {
        file.push_back(MenuItem::action(std::string(updates_item), t.check_updates));
    }
    file.push_back(MenuItem::separator());
    file.push_back(MenuItem::of(StandardItem::close_window, t.close_window));
    file.push_back(MenuItem::separator());
    file.push_back(MenuItem::action(std::string(quit_item), t.quit));
    std::vector<MenuItem> view{
        MenuItem::action(std::string(reload_item), t.reload, "CmdOrCtrl+R"), MenuItem::separator(),
        MenuItem::action(std::string(zoom_in_item), t.zoom_in, "CmdOrCtrl+="),
        MenuItem::action(std::string(zoom_out_item), t.zoom_out, "CmdOrCtrl+-"),
        MenuItem::action(std::string(zoom_reset_item), t.actual_size, "CmdOrCtrl+0")};
    if (inspector) {
        view.push_back(MenuItem::separator());
        view.push_back(MenuItem::action(std::string(inspector_item), t.inspector, "F12"));
    }
    return {
        MenuItem::submenu(t.file, std::move(file)),
        MenuItem::submenu(t.edit, {MenuItem::of(StandardItem::undo, t.undo),
                                   MenuItem::of(StandardItem::redo, t.redo), MenuItem::separator(),
                                   MenuItem::of(StandardItem::cut, t.cut),
                                   MenuItem::of(StandardItem::copy, t.copy),
                                   MenuItem::of(StandardItem::paste, t.paste),
                                   MenuItem::of(StandardItem::select_all, t.select_all)}),
        MenuItem::submenu(t.view, std::move(view)),
        MenuItem::submenu(t.window, {MenuItem::of(StandardItem::minimize, t.minimize),
                                     MenuItem::of(StandardItem::maximize, t.maximize)}),
    };
}

shell::Menu tray_menu(const Texts& t, bool do_not_disturb) {
    return {MenuItem::action(std::string(open_item), t.open), MenuItem::separator(),
            MenuItem::check(std::string(quiet_item), t.do_not_disturb, do_not_disturb),
            MenuItem::separator(), MenuItem::action(std::string(quit_item), t.quit)};
}

Status build_app_menu(shell::Shell& shell, const Settings& settings, bool updates, bool inspector) {
    return shell.set_app_menu(app_menu(texts_for(settings.language()), updates, inspector));
}

shell::Menu build_tray_menu(const Settings& settings, TrayMenu& kept) {
    auto menu = tray_menu(texts_for(settings.language()), settings.do_not_disturb());
    kept.quiet = std::string(quiet_item);
    return menu;
}

Status rebuild_menus(shell::Shell& shell, const Settings& settings, TrayMenu& kept, bool updates,
                     bool inspector) {
    if (auto built = build_app_menu(shell, settings, updates, inspector); !built) {
        return built;
    }
    if (auto* tray = shell.tray()) {
        return tray->set_menu(build_tray_menu(settings, kept));
    }
    return {};
}

} // namespace parvel::menu
