#pragma once

#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace parvel {

class App;

// Asks before the web client's unsaved work is thrown away: true when the caller may go on.
asio::awaitable<bool> confirm_discard(App& app);

// The window `main`'s events: resizes and focus publish the state; a close request hides the
// window (explaining the tray the first time) instead of closing it.
void on_window_event(App& app, shell::WindowEvent event);

// The quit path: exits with status 0 once nothing unsaved stands in the way.
void request_quit(App& app);

} // namespace parvel
