#include "window/guard.hpp"

#include "app/handle.hpp"
#include "app/main_thread.hpp"
#include "menu/texts.hpp"
#include "settings/settings.hpp"
#include "window/lifecycle.hpp"
#include "window/state.hpp"

namespace parvel {
namespace {

Language effective_language(App& app) {
    auto settings = app.state<Settings>();
    return settings ? settings->language() : Language::en;
}

} // namespace

asio::awaitable<bool> confirm_discard(App& app) {
    auto unsaved = app.state<Unsaved>();
    if (!unsaved || !unsaved->unsaved.load()) {
        co_return true;
    }
    if (unsaved->confirming.exchange(true)) {
        co_return false; // one confirmation at a time
    }
    bool discard = co_await ask_main_thread<bool>(app.shell(), false, [&app](Reply<bool> reply) {
        show_main_window(app);
        const Texts& t = texts_for(effective_language(app));
        app.shell().show_message_dialog(
            {std::string(t.unsaved_title), std::string(t.unsaved_message),
             std::string(t.unsaved_discard), std::string(t.unsaved_stay)},
            std::move(reply));
    });
    unsaved->confirming.store(false);
    if (discard) {
        unsaved->unsaved.store(false);
    }
    co_return discard;
}

void on_window_event(App& app, shell::WindowEvent event) {
    switch (event) {
    case shell::WindowEvent::resized:
    case shell::WindowEvent::focused:
        sync_shown(app);
        return;
    case shell::WindowEvent::close_requested: {
        auto settings = app.state<Settings>();
        if (!settings || settings->tray_explained()) {
            hide_main_window(app);
            return;
        }
        settings->mark_tray_explained();
        const Texts& t = texts_for(settings->language());
        app.shell().show_message_dialog(
            {std::string(t.tray_title), std::string(t.tray_message), std::string(t.tray_ok), {}},
            [&app](bool) { hide_main_window(app); });
        return;
    }
    }
}

void request_quit(App& app) {
    app.runtime().spawn([&app]() -> asio::awaitable<void> {
        if (co_await confirm_discard(app)) {
            app.shell().exit(0);
        }
    });
}

} // namespace parvel
