#pragma once

#include <memory>

#include "app/run.hpp"
#include "http/exchanges.hpp"
#include "http/net.hpp"
#include "links/arrivals.hpp"
#include "links/opener.hpp"
#include "notify/notifier.hpp"
#include "runtime/runtime.hpp"
#include "save/drafts.hpp"
#include "secure/commands.hpp"
#include "settings/settings.hpp"
#include "socket/client.hpp"
#include "socket/sockets.hpp"
#include "updates/commands.hpp"
#include "window/autostart.hpp"
#include "window/state.hpp"

namespace parvel {

// The state objects the process starts with, all empty, in the order they are registered.
struct State {
    std::shared_ptr<http::Exchanges> exchanges;
    std::shared_ptr<socket::Sockets> sockets;
    std::shared_ptr<save::Drafts> drafts;
    links::Arrivals arrivals;
    window::Unsaved unsaved;
    window::Shown shown;
    menu::TrayMenu tray_menu;
};

// Everything the features are wired to, complete once setup has loaded the settings and built
// the network clients. Nothing in it is null.
struct Services {
    shell::Shell& shell;
    Runtime& runtime;
    const Deployment& deployment;
    State& state;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<http::Net> net;
    std::shared_ptr<socket::SocketClient> socket_client;
    std::shared_ptr<links::Opener> opener;
    std::shared_ptr<window::Autostart> autostart;
    secure::Deps secure;
    std::shared_ptr<notify::Notifier> notifier;
    // The View menu offers the web inspector.
    bool inspector = false;
    updates::Deps updates;

    [[nodiscard]] window::Context window() const {
        return {shell,           *settings,         state.shown,        state.unsaved,
                state.tray_menu, runtime.context(), updates.configured, inspector};
    }
};

} // namespace parvel
