#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "shell/shell.hpp"
#include "updates/installer.hpp"
#include "window/state.hpp"

namespace parvel {

// Deployment values the build fixes; the headless host may override them for tests.
struct Deployment {
    std::string api_origins;
    std::string web_origin;
    // An extra trust anchor for TLS (loopback test servers); empty for none.
    std::string extra_ca_file;
    // The update service: endpoint URLs and the base64 text of the minisign public-key file.
    // Given, they take the place of the configuration's; empty, the configuration's hold.
    std::vector<std::string> update_endpoints;
    std::string update_pubkey;
};

// The values this build was configured with.
[[nodiscard]] Deployment build_deployment();

struct RunOptions {
    // Overrides the platform's data folder (tests, the headless host).
    std::optional<std::filesystem::path> data_dir;
    // The name of the data folder within the platform's, without `data_dir`; the configured
    // identifier when empty (a development instance has one of its own).
    std::string data_folder_name;
    // The View menu offers the web inspector (development builds).
    bool inspector = false;
    // The origin of the dev server the window loads the web client from (a development run's
    // --dev-url), which then is the only one the navigation rule keeps in the window; empty
    // for the built-in files.
    std::string dev_origin;
    Deployment deployment;
    // The permission set the page's calls must pass; the build's own when null.
    const bridge::PermissionSet* permissions = nullptr;
    // Commands only some builds carry (test builds), added after the features' own.
    std::function<void(bridge::CommandTable&, const window::Context&)> extra_commands;
    // Shown the command table once setup has filled it (the headless host describes it).
    std::function<void(const bridge::CommandTable&)> commands_ready;
    // What starts a verified update's installer; the platform's when null.
    std::shared_ptr<updates::Installer> installer;
    // Told the name of every command the page calls, before it runs (test builds, to follow a
    // page they cannot drive).
    std::function<void(std::string_view command)> command_called;
};

// The platform's data folder for the application identifier.
std::expected<std::filesystem::path, std::string> default_data_dir(std::string_view identifier);

// Builds the configuration and the application on `shell`, runs setup and the event loop.
// Answers the exit status: the code given to exit, or 101 when start-up fails.
int run(shell::Shell& shell, const RunOptions& options);

} // namespace parvel
