// parvel: the desktop application on GTK and WebKitGTK.

#include <algorithm>
#include <cstdio>
#include <parvel/build_config.hpp>
#include <string>
#include <vector>

#include <glib.h>

#include "app/dev_options.hpp"
#include "app/info_options.hpp"
#include "app/run.hpp"
#include "shell/gtk/gtk_shell.hpp"

#ifdef PARVEL_TEST_HOOKS
#include "main/test_hooks.hpp"
#endif

namespace {
constexpr const char* installed_identifier = "com.parvel.desktop";
}

int main(int argc, char** argv) {
    // The windows' class (X11 WM_CLASS) and Wayland app id come from the program name, which
    // GTK otherwise takes from the executable's file name. The identifier is also the desktop
    // entry's name, so the desktop pairs the windows with the entry whatever the file is called.
    g_set_prgname(installed_identifier);
    std::vector<std::string> args(argv + 1, argv + argc);
    // Asked for help or the version, the program answers and ends: no display, no single
    // instance.
#ifdef PARVEL_DEV_MODE
    constexpr bool development_build = true;
#else
    constexpr bool development_build = false;
#endif
    if (auto info = parvel::info_text(args, parvel::build::version, development_build)) {
        std::fputs(info->c_str(), stdout);
        return 0;
    }
    parvel::RunOptions options;
    options.deployment = parvel::build_deployment();

    bool automation = false;
#ifdef PARVEL_TEST_HOOKS
    // Builds configured for tests let a WebDriver session drive the window, and only when
    // asked to. The argument is not a launch argument.
    if (auto it = std::ranges::find(args, "--automation"); it != args.end()) {
        args.erase(it);
        automation = true;
    }
#endif

    bool development = false;
    bool developer_tools = false;
    std::string dev_url;
#ifdef PARVEL_DEV_MODE
    // Development builds: the window against a local service, with the headless host's options,
    // and the web inspector with the page's console on standard error.
    auto start = parvel::take_development_options(std::move(args), options);
    if (!start) {
        std::fprintf(stderr, "parvel: %s\n", start.error().c_str());
        return 2;
    }
    args = std::move(start->args);
    development = start->development;
    dev_url = std::move(start->dev_url);
    developer_tools = true;
    options.inspector = true;
#endif
    // A start with development options is an instance of its own: another bus name and, unless
    // --data-dir names one, another data folder. Every other start is the installed program.
    const std::string identifier = parvel::instance_identifier(installed_identifier, development);
    if (development) {
        options.data_folder_name = identifier;
    }

    parvel::shell::gtk::GtkShell shell({
        .identifier = identifier,
        .launch_args = std::move(args),
        .automation = automation,
        .developer_tools = developer_tools,
        .dev_url = dev_url,
        .dev_ca_file = dev_url.empty() ? std::string() : options.deployment.extra_ca_file,
    });
#ifdef PARVEL_TEST_HOOKS
    if (automation) {
        parvel::add_test_commands(
            options,
            {.describe = [&shell] { return shell.menu_bar_json(); },
             .activate = [&shell](std::string_view id) { return shell.activate_app_menu_item(id); },
             .inspector_open = [&shell] { return shell.inspector_open(); }});
    }
    // A page that no WebDriver session drives (one whose content process a test ends, which
    // ends the session too) is followed by the commands it calls, one line each.
    if (g_getenv("PARVEL_TRACE_COMMANDS") != nullptr) {
        options.command_called = [](std::string_view command) {
            std::fprintf(stderr, "command %.*s\n", static_cast<int>(command.size()),
                         command.data());
        };
    }
#endif
    return parvel::run(shell, options);
}
