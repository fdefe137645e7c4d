#pragma once

namespace parvel {

class App;

// Shows, restores and focuses the window `main`, then publishes the change. Never fails.
void show_main_window(App& app);
// Records the geometry and hides the window `main` (leaving full screen first).
void hide_main_window(App& app);
// Publishes "visible" and "fullscreen" desktop events for what changed since the last call.
void sync_shown(App& app);

} // namespace parvel
