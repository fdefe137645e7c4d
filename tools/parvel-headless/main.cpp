// parvel-headless: the application's core and command table behind a shell without a display.
// It speaks JSON lines on standard input and output (see the README).

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <parvel/build_config.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.hpp"
#include "app/run.hpp"
#include "bridge/command_table.hpp"
#include "files/utf8_path.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

void usage() {
    std::fputs("usage: parvel-headless [--data-dir DIR] [--api-origin URL] [--web-origin URL] "
               "[--ca-file PEM] [--update-endpoint URL]... [--update-pubkey TEXT] "
               "[--install-command WORD]... [--restart PROGRAM] [--describe-commands] "
               "[-- launch arguments...]\n",
               stderr);
}

} // namespace

int main(int argc, char** argv) {
    parvel::RunOptions options;
    options.deployment = parvel::build_deployment();
    bool endpoints_given = false;
    // Either of these makes updates install for real, through the platform's installer.
    bool system_installer = false;
    std::vector<std::string> install_command;
    std::filesystem::path restart;
    const std::vector<std::string> args = parvel::command_line_args(argc, argv);
    const auto count = args.size();
    std::vector<std::string> launch;
    bool describe = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const char* { return i + 1 < count ? args[++i].c_str() : nullptr; };
        const char* v = nullptr;
        if (arg == "--") {
            launch.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (arg == "--data-dir" && (v = value())) {
            options.data_dir = parvel::files::path_from_utf8(v);
        } else if (arg == "--api-origin" && (v = value())) {
            options.deployment.api_origins = v;
        } else if (arg == "--web-origin" && (v = value())) {
            options.deployment.web_origin = v;
        } else if (arg == "--ca-file" && (v = value())) {
            options.deployment.extra_ca_file = v;
        } else if (arg == "--update-endpoint" && (v = value())) {
            // Given endpoints replace the build's, in the order given.
            if (!std::exchange(endpoints_given, true)) {
                options.deployment.update_endpoints.clear();
            }
            options.deployment.update_endpoints.emplace_back(v);
        } else if (arg == "--update-pubkey" && (v = value())) {
            options.deployment.update_pubkey = v;
        } else if (arg == "--describe-commands") {
            describe = true;
        } else if (arg == "--install-command" && (v = value())) {
            system_installer = true;
            install_command.emplace_back(v);
        } else if (arg == "--restart" && (v = value())) {
            system_installer = true;
            restart = parvel::files::path_from_utf8(v);
        } else {
            usage();
            return 2;
        }
    }
    parvel::shell::HeadlessShell shell(stdin, stdout, std::move(launch));
    if (describe) {
        // The registered table's outside shape, one line before any other.
        options.commands_ready = [&shell](const parvel::bridge::CommandTable& table) {
            shell.write_line(parvel::Json{{"commands", parvel::bridge::describe(table)}});
        };
    }
    if (system_installer) {
        options.installer =
            parvel::updates::system_installer(std::move(restart), std::move(install_command));
    } else {
        // By default an update is never installed here: the request becomes an output line.
        options.installer = std::make_shared<parvel::updates::LineInstaller>(
            [&shell](const parvel::Json& line) { shell.write_line(line); });
    }
    return parvel::run(shell, options);
}
