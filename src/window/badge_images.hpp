#pragma once

#include <cstdint>

#include "shell/menu.hpp"

// The unread badge's images, drawn once in the program: the tray's application mark, with a red
// dot while something is unread, and the taskbar overlays "1" to "9" and "9+".
namespace parvel::window {

// 32×32 RGBA: the mark ("mark"), or the mark with the red dot ("mark-dot").
[[nodiscard]] const shell::Image& tray_image(bool dot);
// 32×32 RGBA for a count from 1: "overlay-1" … "overlay-9", and "overlay-9+" from 10 on.
[[nodiscard]] const shell::Image& overlay_image(std::int64_t count);

} // namespace parvel::window
