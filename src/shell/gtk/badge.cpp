// The unread count on the window's taskbar entry.

#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {

Status MainWindow::set_badge(const std::optional<Badge>& /*badge*/) {
    return std::unexpected("the taskbar badge is not available yet");
}

} // namespace parvel::shell::gtk
