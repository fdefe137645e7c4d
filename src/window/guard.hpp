#pragma once

#include <boost/asio/awaitable.hpp>

#include "window/state.hpp"

namespace parvel::window {

// Asks before the web client's unsaved work is thrown away: true when the caller may go on.
// Runs on the main thread (start it on the shell's executor).
boost::asio::awaitable<bool> confirm_discard(Context c);

// The window `main`'s events: resizes and focus publish the state; a close request hides the
// window (explaining the tray the first time) instead of closing it, or minimizes it while no
// tray host shows the icon.
void on_window_event(const Context& c, shell::WindowEvent event);

// A click on the tray icon: releasing the left button shows the window; the rest is ignored.
void on_tray_click(const Context& c, shell::TrayClick click);

// The quit path: exits with status 0 once nothing unsaved stands in the way.
void request_quit(const Context& c);

} // namespace parvel::window
