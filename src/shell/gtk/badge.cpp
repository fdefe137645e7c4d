// The unread count on the window's taskbar entry.

#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {

Status MainWindow::set_badge(const std::optional<Badge>& /*badge*/) {
    return {}; // placeholder until the launcher entry lands
}

} // namespace parvel::shell::gtk
