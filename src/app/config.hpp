#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "shell/shell.hpp"

namespace parvel {

// The fixed shell configuration compiled into the program.
struct ShellConfig {
    std::string product_name;
    std::string identifier;
    std::string version;
    std::vector<shell::WindowOptions> windows;
    // The window-state component's file in the data folder.
    std::string window_state_file;
    // The plug-in settings ("updater", "window-state", ...) as configured.
    Json plugins;
};

// `api_origins`: the deployment's API origins (white-space separated), admitted for images and
// media by the content security policy.
std::expected<ShellConfig, std::string> build_shell_config(std::string_view api_origins);
// The same from a given configuration text (tests).
std::expected<ShellConfig, std::string> build_shell_config(std::string_view text,
                                                           std::span<const std::string_view> hashes,
                                                           std::string_view api_origins);

// The policy header: the configured directives in order, with a quoted hash source per script
// added to the directive named by "scriptHashes" and the API origins to those in "apiOrigin".
std::string content_security_policy(const Json& security,
                                    std::span<const std::string_view> script_hashes,
                                    std::string_view api_origins);

// Runs `work` on a fresh thread with an 8 MiB stack and waits for it.
std::expected<void, std::string> run_on_large_stack(std::function<void()> work);

} // namespace parvel
