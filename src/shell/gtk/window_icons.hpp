#pragma once

#include <expected>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace parvel::shell::gtk {

// The application icon at each size built into the program, smallest first.
std::expected<std::vector<GObjectPtr<GdkPixbuf>>, std::string> load_window_icons();

} // namespace parvel::shell::gtk
