// The main window's menu bar.

#include "shell/gtk/gtk_shell.hpp"

namespace parvel::shell::gtk {

Status GtkShell::set_app_menu(const Menu& /*menu*/) {
    return std::unexpected("the menu bar is not available yet");
}

} // namespace parvel::shell::gtk
