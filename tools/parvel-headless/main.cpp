// parvel-headless: the application's core and command table behind a shell without a display.
// It speaks JSON lines on standard input and output (see the README).

#include <cstdio>
#include <cstring>
#include <memory>
#include <parvel/build_config.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/run.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

void usage() {
    std::fputs("usage: parvel-headless [--data-dir DIR] [--api-origin URL] [--web-origin URL] "
               "[--ca-file PEM] [--update-endpoint URL]... [--update-pubkey TEXT] "
               "[-- launch arguments...]\n",
               stderr);
}

} // namespace

int main(int argc, char** argv) {
    parvel::RunOptions options;
    options.deployment = parvel::build_deployment();
    bool endpoints_given = false;
    std::vector<std::string> launch;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--") {
            launch.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "--data-dir" && (v = value())) {
            options.data_dir = v;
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
        } else {
            usage();
            return 2;
        }
    }
    parvel::shell::HeadlessShell shell(stdin, stdout, std::move(launch));
    // An update is never installed here: the request becomes an output line.
    options.installer = std::make_shared<parvel::updates::LineInstaller>(
        [&shell](const parvel::Json& line) { shell.write_line(line); });
    return parvel::run(shell, options);
}
