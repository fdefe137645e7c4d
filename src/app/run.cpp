#include "app/run.hpp"

#include <algorithm>
#include <cstdio>
#include <parvel/build_config.hpp>

#include "app/commands.hpp"
#include "app/config.hpp"
#include "http/exchanges.hpp"
#include "http/net.hpp"
#include "links/arrivals.hpp"
#include "links/router.hpp"
#include "settings/settings.hpp"
#include "socket/client.hpp"
#include "socket/sockets.hpp"
#include "window/desktop_state.hpp"
#include "window/guard.hpp"
#include "window/lifecycle.hpp"
#include "window/state.hpp"
#include "window/zoom.hpp"

namespace parvel {
namespace {

// Menu and tray item actions; unknown ids are ignored.
void on_menu_event(App& app, std::string_view item) {
    if (item == "open") {
        show_main_window(app);
    } else if (item == "quit") {
        request_quit(app);
    } else if (item == "quiet") {
        auto settings = app.state<Settings>();
        set_do_not_disturb(app, !(settings && settings->do_not_disturb()));
    } else if (item == "reload") {
        if (auto* window = app.shell().main_window()) {
            (void)window->reload();
        }
    } else if (item == "zoom-in") {
        apply_zoom_step(app, 1);
    } else if (item == "zoom-out") {
        apply_zoom_step(app, -1);
    } else if (item == "zoom-reset") {
        apply_zoom_step(app, 0);
    } else if (item == "settings" || item == "updates") {
        show_main_window(app);
        app.emit_desktop(item == "settings" ? "settings" : "checkUpdates", nullptr);
    }
}

// A page of the web client starts loading: nothing of the old page may outlive it.
void reset_for_page_load(App& app) {
    if (auto exchanges = app.state<http::Exchanges>()) {
        exchanges->abort_all();
    }
    if (auto sockets = app.state<Sockets>()) {
        sockets->clear();
    }
    if (auto unsaved = app.state<Unsaved>()) {
        unsaved->unsaved.store(false);
    }
}

void on_second_launch(App& app, const std::vector<std::string>& args) {
    if (auto u = launch_url(args)) {
        route_link(app, *u);
    }
    show_main_window(app);
}

shell::Status setup(App& app, const ShellConfig& config, const RunOptions& options) {
    // Settings first: everything after reads them.
    std::filesystem::path data_dir;
    if (options.data_dir) {
        data_dir = *options.data_dir;
    } else {
        auto dir = default_data_dir(config.identifier);
        if (!dir) {
            return std::unexpected(dir.error());
        }
        data_dir = *dir;
    }
    app.manage(Settings::load(data_dir / "settings.json"));

    // The HTTP clients; without them the bridge cannot work, so start-up fails.
    auto net = http::Net::build({http::user_agent(), app.deployment().extra_ca_file},
                                app.runtime().executor());
    if (!net) {
        return std::unexpected("building the HTTP clients failed: " + net.error());
    }
    app.manage(*net);

    // The network clients, with the identity the service sees on every request.
    auto sockets = SocketClient::create({.user_agent = http::user_agent(),
                                         .api_origins = app.deployment().api_origins,
                                         .extra_ca_file = app.deployment().extra_ca_file});
    if (!sockets) {
        return std::unexpected(sockets.error());
    }
    app.manage(std::move(*sockets));

    // The main window, from the first window entry.
    if (config.windows.empty()) {
        return std::unexpected("the configuration has no window");
    }
    auto options_of_main = config.windows.front();
    options_of_main.geometry_file = data_dir / config.window_state_file;
    auto window = app.shell().create_main_window(options_of_main);
    if (!window) {
        return std::unexpected(window.error());
    }
    (void)(*window)->set_zoom(app.state<Settings>()->zoom());
    const auto& args = app.shell().launch_args();
    if (auto u = launch_url(args)) {
        route_link(app, *u);
    } else if (std::ranges::find(args, "--hidden") == args.end()) {
        show_main_window(app);
    }
    return {};
}

} // namespace

int run(shell::Shell& shell, const RunOptions& options) {
    // Single instance before anything else: a second launch only hands its arguments over.
    if (auto handed_over = shell.hand_over_if_running()) {
        return *handed_over;
    }
    Runtime runtime;
    App app(shell, runtime, options.deployment);
    app.manage(std::make_shared<http::Exchanges>(runtime.executor()));
    app.manage(std::make_shared<Sockets>());
    app.manage(std::make_shared<Arrivals>());
    app.manage(std::make_shared<Unsaved>());
    app.manage(std::make_shared<Shown>());

    static const CommandTable builtin = build_command_table(bridge::PermissionSet::builtin());
    const CommandTable& table = options.commands ? *options.commands : builtin;
    shell.set_handlers({
        .window_event = [&app](shell::WindowEvent e) { on_window_event(app, e); },
        .menu_event = [&app](std::string_view item) { on_menu_event(app, item); },
        .second_launch = [&app](std::vector<std::string> args,
                                std::string) { on_second_launch(app, args); },
        .page_load =
            [&app](shell::PageLoad phase, std::string_view) {
                if (phase == shell::PageLoad::started) {
                    reset_for_page_load(app);
                }
            },
        .invoke =
            [&app, &table](bridge::Caller caller, std::string command, bridge::Payload payload,
                           bridge::Responder respond) {
                table.dispatch(app, caller, command, std::move(payload), std::move(respond));
            },
    });

    std::expected<ShellConfig, std::string> config = std::unexpected("not built");
    auto thread = run_on_large_stack(
        [&config, &options] { config = build_shell_config(options.deployment.api_origins); });
    if (!thread) {
        std::fprintf(stderr, "%s\n", thread.error().c_str());
        return 101;
    }
    if (!config) {
        std::fprintf(stderr, "creating the generated configuration failed: %s\n",
                     config.error().c_str());
        return 101;
    }

    auto status = shell.run([&] { return setup(app, *config, options); });
    runtime.stop();
    if (!status) {
        std::fprintf(stderr, "the desktop app failed to start: %s\n", status.error().c_str());
        return 101;
    }
    return *status;
}

} // namespace parvel
