#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/handle.hpp"
#include "shell/shell.hpp"

namespace parvel {

class CommandTable;

struct RunOptions {
    // Overrides the platform's data folder (tests, the headless host).
    std::optional<std::filesystem::path> data_dir;
    Deployment deployment;
    // The commands the page may call; the build's own table when null.
    const CommandTable* commands = nullptr;
};

// The platform's data folder for the application identifier.
std::expected<std::filesystem::path, std::string> default_data_dir(std::string_view identifier);

// Builds the configuration and the application on `shell`, runs setup and the event loop.
// Answers the exit status: the code given to exit, or 101 when start-up fails.
int run(shell::Shell& shell, const RunOptions& options);

} // namespace parvel
