#include "window/lifecycle.hpp"

#include <chrono>
#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/runtime.hpp"

namespace parvel::window {

namespace asio = boost::asio;

void show_main_window(const Context& c) {
    auto* window = c.shell.main_window();
    if (!window) {
        return;
    }
    window->show();
    if (window->is_minimized()) {
        window->unminimize();
    }
    window->focus();
    sync_shown(c);
}

void sync_shown(const Context& c) {
    auto* window = c.shell.main_window();
    if (!window) {
        return;
    }
    const bool visible = window->is_visible() && !window->is_minimized();
    if (std::exchange(c.shown.visible, visible) != visible) {
        shell::emit_desktop(c.shell, "visible", visible);
    }
    const bool fullscreen = window->is_fullscreen();
    if (std::exchange(c.shown.fullscreen, fullscreen) != fullscreen) {
        shell::emit_desktop(c.shell, "fullscreen", fullscreen);
    }
}

namespace {

void hide_now(const Context& c) {
    if (auto* window = c.shell.main_window()) {
        window->hide();
        sync_shown(c);
    }
}

// The window needs a moment to leave full screen before it can be hidden cleanly.
asio::awaitable<void> hide_after_fullscreen(Context c) {
    asio::steady_timer timer(c.timers, std::chrono::milliseconds(900));
    co_await timer.async_wait(asio::use_awaitable);
    hide_now(c);
}

} // namespace

void hide_main_window(const Context& c) {
    auto* window = c.shell.main_window();
    if (!window) {
        return;
    }
    // A geometry that cannot be saved does not keep the window from hiding.
    if (auto saved = window->save_geometry(); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
    }
    if (window->is_fullscreen()) {
        window->set_fullscreen(false);
        asio::co_spawn(c.shell.executor(), hide_after_fullscreen(c), rethrow_escaped);
        return;
    }
    hide_now(c);
}

} // namespace parvel::window
