#include "window/lifecycle.hpp"

#include <chrono>

#include <boost/asio/steady_timer.hpp>

#include "app/handle.hpp"
#include "window/state.hpp"

namespace parvel {

void show_main_window(App& app) {
    auto* window = app.shell().main_window();
    if (!window) {
        return;
    }
    (void)window->show();
    if (window->is_minimized().value_or(false)) {
        (void)window->unminimize();
    }
    (void)window->focus();
    sync_shown(app);
}

void sync_shown(App& app) {
    auto* window = app.shell().main_window();
    auto shown = app.state<Shown>();
    if (!window || !shown) {
        return;
    }
    bool visible = window->is_visible().value_or(true);
    if (visible) {
        visible = !window->is_minimized().value_or(false);
    }
    if (shown->visible.exchange(visible) != visible) {
        app.emit_desktop("visible", visible);
    }
    bool fullscreen = window->is_fullscreen().value_or(false);
    if (shown->fullscreen.exchange(fullscreen) != fullscreen) {
        app.emit_desktop("fullscreen", fullscreen);
    }
}

void hide_main_window(App& app) {
    auto* window = app.shell().main_window();
    if (!window) {
        return;
    }
    (void)window->save_geometry();
    if (window->is_fullscreen().value_or(false)) {
        (void)window->set_fullscreen(false);
        // The window needs a moment to leave full screen before it can be hidden cleanly.
        app.runtime().spawn([&app]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor,
                                     std::chrono::milliseconds(900));
            co_await timer.async_wait(asio::use_awaitable);
            app.shell().post([&app] {
                if (auto* w = app.shell().main_window()) {
                    (void)w->hide();
                    sync_shown(app);
                }
            });
        });
        return;
    }
    (void)window->hide();
    sync_shown(app);
}

} // namespace parvel
