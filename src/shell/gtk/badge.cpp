// The unread count on the window's taskbar entry.

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/launcher_entry.hpp"
#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {

// Docks and panels on Linux show a number of their own from the launcher entry signal; the
// overlay image is for taskbars that take an image instead.
Status MainWindow::set_badge(const std::optional<Badge>& badge) {
    return emit_launcher_entry(shell_.session_bus(), badge ? badge->count : 0);
}

} // namespace parvel::shell::gtk
