// The tray icon.

#include "shell/gtk/gtk_shell.hpp"

namespace parvel::shell::gtk {

std::expected<Tray*, std::string> GtkShell::create_tray(const TrayOptions& /*options*/) {
    return std::unexpected("the tray icon is not available yet");
}

Tray* GtkShell::tray() {
    return nullptr;
}

} // namespace parvel::shell::gtk
