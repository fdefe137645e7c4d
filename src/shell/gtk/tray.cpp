// The tray icon. Placeholder until the StatusNotifierItem lands: accepts everything, shows nothing.

#include <memory>

#include "shell/gtk/gtk_shell.hpp"

namespace parvel::shell::gtk {
namespace {

class UnshownTray final : public Tray {
public:
    Status set_icon(const Image& /*icon*/) override { return {}; }
    Status set_menu(const Menu& /*menu*/) override { return {}; }
    Status set_checked(std::string_view /*id*/, bool /*checked*/) override { return {}; }
};

std::unique_ptr<UnshownTray> tray_icon;

} // namespace

std::expected<Tray*, std::string> GtkShell::create_tray(const TrayOptions& /*options*/) {
    tray_icon = std::make_unique<UnshownTray>();
    return tray_icon.get();
}

Tray* GtkShell::tray() {
    return tray_icon.get();
}

} // namespace parvel::shell::gtk
