#pragma once

#include <cstdint>

#include "shell/menu.hpp"

// The tray and taskbar images of the unread badge, drawn in the program at 32x32.
namespace parvel::window {

// The application mark ("mark"), or the mark with a red dot in its top-right corner
// ("mark-dot") while something is unread.
[[nodiscard]] const shell::Image& tray_image(bool dot);

// The taskbar overlay for an unread count: a red disc reading "1" to "9", or "9+" for ten and
// more ("overlay-1" .. "overlay-9+"). Counts below 1 give the image of 1; the caller shows no
// overlay for them.
[[nodiscard]] const shell::Image& overlay_image(std::int64_t count);

} // namespace parvel::window
