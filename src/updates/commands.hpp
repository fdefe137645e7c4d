#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bridge/command_table.hpp"
#include "http/client.hpp"
#include "shell/shell.hpp"
#include "updates/configured.hpp"
#include "updates/installer.hpp"
#include "updates/platform.hpp"

namespace parvel::updates {

// What the update commands reach.
struct Deps {
    // The updater's own client: its user agent, the trust store of every other connection. Null
    // when updates are not configured (the commands then reach no server).
    std::shared_ptr<http::Client> client;
    bool configured = false;
    UpdaterSettings settings;
    std::string current_version;
    Platform platform;
    // Progress goes to the page's channel; the application exits through it.
    shell::Shell& shell;
    // The unsaved-changes guard: true when the page's work may be thrown away. Resumes on the
    // caller's executor.
    std::function<boost::asio::awaitable<bool>()> confirm_discard;
    std::shared_ptr<Installer> installer;
    // Set on the main thread while an installer runs and once one succeeded (the application is
    // then ending): a second install running alongside must not start another.
    std::shared_ptr<bool> installer_started = std::make_shared<bool>(false);
    // Where the commands run, and the pool for all file work.
    boost::asio::any_io_executor executor;
    boost::asio::any_io_executor blocking;
};

// "Parvel-Updater/<version>": what the update service sees of the updater's requests.
[[nodiscard]] std::string user_agent(std::string_view version);

// update_check and update_install.
void register_commands(bridge::CommandTable& table, const Deps& deps);

} // namespace parvel::updates
