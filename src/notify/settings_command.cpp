#include "notify/settings_command.hpp"

#include "core/ascii.hpp"

namespace parvel::notify {
namespace {

struct Known {
    std::string_view desktop;
    std::vector<std::string> command;
};

const std::vector<std::string>& fallback() {
    static const std::vector<std::string> gnome{"gnome-control-center", "notifications"};
    return gnome;
}

} // namespace

std::vector<std::string> notification_settings_command(std::string_view desktops) {
    static const Known known[] = {
        {"GNOME", fallback()},
        {"Unity", fallback()},
        {"KDE", {"systemsettings", "kcm_notifications"}},
        {"XFCE", {"xfce4-notifyd-config"}},
        {"X-Cinnamon", {"cinnamon-settings", "notifications"}},
        {"Cinnamon", {"cinnamon-settings", "notifications"}},
        {"MATE", {"mate-notification-properties"}},
        {"LXQt", {"lxqt-config-notificationd"}},
    };
    while (true) {
        auto colon = desktops.find(':');
        auto name = desktops.substr(0, colon);
        for (const auto& k : known) {
            if (ascii::iequals(name, k.desktop)) {
                return k.command;
            }
        }
        if (colon == std::string_view::npos) {
            break;
        }
        desktops.remove_prefix(colon + 1);
    }
    return fallback();
}

} // namespace parvel::notify
