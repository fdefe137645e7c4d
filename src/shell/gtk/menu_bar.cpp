// The main window's menu bar. Placeholder until the GTK menu bar lands: nothing is shown.

#include "shell/gtk/gtk_shell.hpp"

namespace parvel::shell::gtk {

Status GtkShell::set_app_menu(const Menu& /*menu*/) {
    return {};
}

} // namespace parvel::shell::gtk
