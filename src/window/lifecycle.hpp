#pragma once

#include "window/state.hpp"

namespace parvel::window {

// Shows, restores and focuses the window `main`, then publishes the change. Never fails.
void show_main_window(const Context& c);
// Records the geometry and hides the window `main` (leaving full screen first).
void hide_main_window(const Context& c);
// Publishes "visible" and "fullscreen" desktop events for what changed since the last call.
void sync_shown(const Context& c);

} // namespace parvel::window
