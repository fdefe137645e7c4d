#include "window/guard.hpp"

#include <boost/asio/co_spawn.hpp>

#include "menu/texts.hpp"
#include "runtime/runtime.hpp"
#include "settings/settings.hpp"
#include "shell/answer.hpp"
#include "window/lifecycle.hpp"

namespace parvel::window {

namespace asio = boost::asio;

asio::awaitable<bool> confirm_discard(Context c) {
    if (!c.unsaved.unsaved) {
        co_return true;
    }
    if (c.unsaved.confirming) {
        co_return false; // one confirmation at a time
    }
    c.unsaved.confirming = true;
    show_main_window(c);
    const Texts& t = texts_for(c.settings.language());
    bool discard = co_await shell::ask<bool>(false, [&c, &t](shell::Reply<bool> reply) {
        c.shell.show_message_dialog({std::string(t.unsaved_title), std::string(t.unsaved_message),
                                     std::string(t.unsaved_discard), std::string(t.unsaved_stay)},
                                    std::move(reply));
    });
    c.unsaved.confirming = false;
    if (discard) {
        c.unsaved.unsaved = false;
    }
    co_return discard;
}

void on_window_event(const Context& c, shell::WindowEvent event) {
    switch (event) {
    case shell::WindowEvent::resized:
    case shell::WindowEvent::focused:
        sync_shown(c);
        return;
    case shell::WindowEvent::close_requested: {
        // With no tray host showing the icon nothing could bring a hidden window back: the
        // window goes to the taskbar instead, and the tray is explained once a host shows it.
        if (auto* tray = c.shell.tray(); !tray || !tray->shown()) {
            if (auto* window = c.shell.main_window()) {
                window->minimize();
                sync_shown(c);
            }
            return;
        }
        if (c.settings.tray_explained()) {
            hide_main_window(c);
            return;
        }
        c.settings.mark_tray_explained();
        const Texts& t = texts_for(c.settings.language());
        c.shell.show_message_dialog(
            {std::string(t.tray_title), std::string(t.tray_message), std::string(t.tray_ok), {}},
            [c](bool) { hide_main_window(c); });
        return;
    }
    }
}

void on_tray_click(const Context& c, shell::TrayClick click) {
    if (click.button == shell::MouseButton::left && click.state == shell::ButtonState::released) {
        show_main_window(c);
    }
}

namespace {

asio::awaitable<void> quit(Context c) {
    // GCC 12.2 workaround: `if (co_await confirm_discard(c))` resumes this coroutine at an
    // invalid suspend point (SIGILL or SIGSEGV once the dialog opens); awaiting into a local
    // first compiles correctly.
    const bool discard = co_await confirm_discard(c);
    if (discard) {
        c.shell.exit(0);
    }
}

} // namespace

void request_quit(const Context& c) {
    asio::co_spawn(c.shell.executor(), quit(c), rethrow_escaped);
}

} // namespace parvel::window
