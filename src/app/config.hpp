#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace parvel {

// The fixed shell configuration compiled into the program.
struct ShellConfig {
    std::string product_name;
    std::string identifier;
    std::string version;
    std::vector<shell::WindowOptions> windows;
};

std::expected<ShellConfig, std::string> build_shell_config();

// Runs `work` on a fresh thread with an 8 MiB stack and waits for it.
std::expected<void, std::string> run_on_large_stack(std::function<void()> work);

} // namespace parvel
