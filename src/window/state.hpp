#pragma once

#include <boost/asio/io_context.hpp>

#include "menu/menus.hpp"
#include "shell/shell.hpp"

namespace parvel {
class Settings;
}

namespace parvel::window {

// The main window's visibility and full-screen state as last published to the web client.
// Main thread only.
struct Shown {
    bool visible = false;
    bool fullscreen = false;
};

// Unsaved work held by the web client, and whether a discard confirmation is open. Main thread
// only.
struct Unsaved {
    bool unsaved = false;
    bool confirming = false;
};

// What the window operations reach. Every operation runs on the main thread; waits use timers of
// `timers` (the run time) and resume on the main thread. Only references and a flag fixed at
// start-up: coroutines take it by value.
struct Context {
    shell::Shell& shell;
    Settings& settings;
    Shown& shown;
    Unsaved& unsaved;
    menu::TrayMenu& tray_menu;
    boost::asio::io_context& timers;
    // Whether a deployment configured the update service.
    bool updates = false;
    // Whether the View menu offers the web inspector (development builds).
    bool inspector = false;
};

} // namespace parvel::window
