#include "app/run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "app/config.hpp"
#include "app/services.hpp"
#include "http/commands.hpp"
#include "links/commands.hpp"
#include "links/navigation.hpp"
#include "links/router.hpp"
#include "menu/dispatch.hpp"
#include "menu/menus.hpp"
#include "menu/texts.hpp"
#include "net/setup.hpp"
#include "notify/commands.hpp"
#include "runtime/blocking.hpp"
#include "runtime/memory.hpp"
#include "save/commands.hpp"
#include "shell/commands.hpp"
#include "socket/commands.hpp"
#include "window/badge_images.hpp"
#include "window/commands.hpp"
#include "window/desktop_state.hpp"
#include "window/downloads.hpp"
#include "window/guard.hpp"
#include "window/lifecycle.hpp"
#include "window/zoom.hpp"

namespace parvel {
namespace {

namespace asio = boost::asio;

// How long after the first page has loaded the start-up's free memory is given back: its first
// calls (state, queued links) are answered within milliseconds of the load.
constexpr std::chrono::seconds release_after_start{2};

// What the menu and tray items do, in the features that do it.
menu::MenuActions menu_actions(const Services& s) {
    return {
        .show_window = [&s] { window::show_main_window(s.window()); },
        .quit = [&s] { window::request_quit(s.window()); },
        .toggle_do_not_disturb =
            [&s] { window::set_do_not_disturb(s.window(), !s.settings->do_not_disturb()); },
        .reload =
            [&s] {
                if (auto* w = s.shell.main_window()) {
                    w->reload();
                }
            },
        .show_inspector =
            [&s] {
                if (auto* w = s.shell.main_window()) {
                    (void)w->show_inspector(); // offered only where the window has one
                }
            },
        .zoom = [&s](int step) { window::apply_zoom_step(s.window(), step); },
        .show_page_view =
            [&s](std::string_view kind) {
                window::show_main_window(s.window());
                shell::emit_desktop(s.shell, kind, nullptr);
            },
    };
}

// A page of the web client starts loading: nothing of the old page may outlive it.
void reset_for_page_load(State& state) {
    state.exchanges->abort_all();
    state.sockets->clear();
    state.unsaved.unsaved = false;
}

// The unsaved-changes guard on the main thread, for a caller on any executor.
asio::awaitable<bool> confirm_discard(const Services& s) {
    auto asking = window::confirm_discard(s.window());
    co_return co_await on_main(s.shell, std::move(asking));
}

links::Router router(const Services& s) {
    return {s.state.arrivals, s.window()};
}

// URLs kept out of the window: our own links to the router, the rest to the system's opener.
links::External external(const Services& s) {
    return {router(s), *s.opener};
}

void on_second_launch(const Services& s, const std::vector<std::string>& args) {
    if (auto u = links::launch_url(args)) {
        links::route_link(router(s), *u);
    }
    window::show_main_window(s.window());
}

// Every feature's commands, wired to the services they need and nothing else.
void register_commands(bridge::CommandTable& table, const Services& s) {
    window::register_commands(table, s.window(), *s.autostart);
    links::register_commands(table, external(s));
    http::register_commands(table, {.net = s.net,
                                    .exchanges = s.state.exchanges,
                                    .settings = s.settings,
                                    .api_origins = s.deployment.api_origins,
                                    .web_origin = s.deployment.web_origin,
                                    .executor = s.runtime.executor()});
    socket::register_commands(table, {.sockets = s.state.sockets,
                                      .client = s.socket_client,
                                      .shell = s.shell,
                                      .api_origins = s.deployment.api_origins,
                                      .executor = s.runtime.serial_executor()});
    save::register_commands(table, {.drafts = s.state.drafts,
                                    .shell = s.shell,
                                    .web_origin = s.deployment.web_origin,
                                    .blocking = s.runtime.blocking_executor()});
    secure::register_commands(table, s.secure);
    notify::register_commands(table, {.notifier = s.notifier,
                                      .settings = s.settings,
                                      .blocking = s.runtime.blocking_executor()});
    updates::register_commands(table, s.updates);
    shell::register_commands(table, s.shell);
}

// What setup builds and the loop then uses; it lives as long as the loop runs.
struct Running {
    std::optional<Services> services;
    std::optional<bridge::CommandTable> commands;
};

// What setup works with: what run made before the loop, and the configuration.
struct Startup {
    Running& running;
    shell::Shell& shell;
    Runtime& runtime;
    State& state;
    const ShellConfig& config;
    const RunOptions& options;
};

// The folder of the settings and every other file the program keeps: the one given, else the
// platform's under the instance's name.
std::expected<std::filesystem::path, std::string> data_folder(const Startup& start) {
    if (start.options.data_dir) {
        return *start.options.data_dir;
    }
    const std::string& name = start.options.data_folder_name;
    return default_data_dir(name.empty() ? start.config.identifier : name);
}

// The network clients of both bridges, on one set-up: the identity the service sees and the
// certificates every connection is verified against.
struct Network {
    std::shared_ptr<const net::TrustStore> trust;
    std::shared_ptr<http::Net> net;
    std::shared_ptr<socket::SocketClient> socket_client;
};

// Without it the bridges cannot work, so start-up fails.
std::expected<Network, std::string> build_network(const Startup& start) {
    const Deployment& deployment = start.options.deployment;
    auto network = net::NetSetup::build(net::user_agent(), deployment.extra_ca_file);
    if (!network) {
        return std::unexpected("building the network set-up failed: " + network.error());
    }
    auto net = http::Net::build(*network, start.runtime.executor());
    if (!net) {
        return std::unexpected("building the HTTP client failed: " + net.error());
    }
    auto socket_client =
        socket::SocketClient::create(*network, {.api_origins = deployment.api_origins});
    if (!socket_client) {
        return std::unexpected("building the socket client failed: " + socket_client.error());
    }
    return Network{.trust = network->trust,
                   .net = std::move(*net),
                   .socket_client = std::move(*socket_client)};
}

// The updater's configuration with the deployment's endpoints and key, and whether it is on.
struct Updating {
    Json plugins;
    bool on = false;
    // Null where updates are off.
    std::shared_ptr<http::Client> client;
};

// The updater's own client, only where updates are on: its name on every request, the same
// trust as every other connection.
std::expected<Updating, std::string> build_updating(const Startup& start, const Network& network) {
    const Deployment& deployment = start.options.deployment;
    Updating updating{.plugins = updates::with_deployment(start.config.plugins,
                                                          deployment.update_endpoints,
                                                          deployment.update_pubkey)};
    updating.on = updates::updates_configured(updating.plugins);
    if (updating.on) {
        auto created =
            http::Client::create({.user_agent = updates::user_agent(start.config.version),
                                  .http2 = true,
                                  .trust = network.trust},
                                 start.runtime.executor());
        if (!created) {
            return std::unexpected("building the updater's client failed: " + created.error());
        }
        updating.client = std::move(*created);
    }
    return updating;
}

// A clicked notification's link is routed on the main thread, like any deep link.
std::shared_ptr<notify::Notifier> build_notifier(const Startup& start,
                                                 const std::filesystem::path& data_dir) {
    return notify::system_notifier(
        {.app_id = start.config.identifier,
         .app_name = start.config.product_name,
         .data_dir = data_dir,
         .on_activated = [&running = start.running, &shell = start.shell](std::string uri) {
             shell.post([&running, uri = std::move(uri)] {
                 if (auto u = url::parse(uri); u && running.services) {
                     links::route_link(router(*running.services), *u);
                 }
             });
         }});
}

// Every service the features are wired to, kept in `start.running` for the loop.
const Services& start_services(const Startup& start, const std::filesystem::path& data_dir,
                               std::shared_ptr<Settings> settings, Network network,
                               Updating updating) {
    const ShellConfig& config = start.config;
    const RunOptions& options = start.options;
    Runtime& runtime = start.runtime;
    // Start at login runs this program hidden, under the configured names.
    auto autostart = window::system_autostart(
        {.identifier = config.identifier, .name = config.product_name, .args = {"--hidden"}});
    auto notifier = build_notifier(start, data_dir);
    return start.running.services.emplace(Services{
        .shell = start.shell,
        .runtime = runtime,
        .deployment = options.deployment,
        .state = start.state,
        .settings = std::move(settings),
        .net = std::move(network.net),
        .socket_client = std::move(network.socket_client),
        .opener = links::system_opener(),
        .autostart = std::move(autostart),
        .secure = {.store = secure::system_store(),
                   .service = config.identifier,
                   .blocking = runtime.blocking_executor()},
        .notifier = std::move(notifier),
        .inspector = options.inspector,
        .updates = {
            .client = std::move(updating.client),
            .configured = updating.on,
            .settings = updates::updater_settings(updating.plugins),
            .current_version = config.version,
            .platform = updates::this_platform(),
            .shell = start.shell,
            .confirm_discard = [&running =
                                    start.running] { return confirm_discard(*running.services); },
            .installer = options.installer ? options.installer
                                           : updates::system_installer(updates::this_program()),
            .executor = runtime.executor(),
            .blocking = runtime.blocking_executor(),
        }});
}

// The command table with every feature's commands, then those only some builds carry.
bridge::CommandTable& build_commands(const Startup& start, const Services& s) {
    const RunOptions& options = start.options;
    auto& table = start.running.commands.emplace(
        options.permissions ? *options.permissions : bridge::PermissionSet::builtin(),
        start.runtime.executor());
    register_commands(table, s);
    if (options.commands_ready) {
        options.commands_ready(table);
    }
    if (options.extra_commands) {
        options.extra_commands(table, s.window());
    }
    return table;
}

// What the shell tells the application, each to the feature it is for.
shell::Handlers shell_handlers(const Services& s, bridge::CommandTable& table,
                               const RunOptions& options) {
    return {
        .window_event = [&s](shell::WindowEvent e) { window::on_window_event(s.window(), e); },
        .menu_event =
            [actions = menu_actions(s)](std::string_view item) { menu::dispatch(actions, item); },
        .tray_click = [&s](shell::TrayClick click) { window::on_tray_click(s.window(), click); },
        .second_launch = [&s](std::vector<std::string> args,
                              const std::string&) { on_second_launch(s, args); },
        .page_load =
            [&state = s.state, &runtime = s.runtime, settled = false](shell::PageLoad phase,
                                                                      std::string_view) mutable {
                if (phase == shell::PageLoad::started) {
                    reset_for_page_load(state);
                } else if (!std::exchange(settled, true)) {
                    // Once the first page's own start-up calls are answered, what start-up freed
                    // goes back to the system instead of staying resident while the app idles.
                    release_free_memory_after(runtime.blocking_executor(), release_after_start);
                }
            },
        .navigation =
            [&s, &options](std::string_view url) {
                return links::allow_navigation(external(s), url, options.dev_origin);
            },
        .new_window =
            [&s, &options](std::string_view url) {
                links::refuse_new_window(external(s), url, options.dev_origin);
            },
        .download_started =
            [](const std::filesystem::path& proposed) {
                return window::download_destination(proposed, window::downloads_folder());
            },
        .texts =
            [&s] {
                const Texts& t = texts_for(s.settings->language());
                return shell::ShellTexts{.web_process_ended = std::string(t.web_process_ended),
                                         .web_process_gave_up = std::string(t.web_process_gave_up),
                                         .save_title = std::string(t.save_title),
                                         .page_dialog_title = std::string(t.page_dialog_title)};
            },
        .web_process_gave_up = [&s] { window::show_main_window(s.window()); },
        .invoke =
            [&table, &options](const bridge::Caller& caller, const std::string& command,
                               bridge::Payload payload, bridge::Responder respond) {
                if (options.command_called) {
                    options.command_called(command);
                }
                table.dispatch(caller, command, std::move(payload), std::move(respond));
            },
    };
}

// The menu bar, then the tray icon with its menu: both exist before the window.
Status build_menus(const Startup& start, const Services& s) {
    if (auto built =
            menu::build_app_menu(start.shell, *s.settings, s.updates.configured, s.inspector);
        !built) {
        return std::unexpected("building the menu bar failed: " + built.error());
    }
    auto tray = start.shell.create_tray(
        {.id = "main",
         .icon = window::tray_image(false),
         .tooltip = start.config.product_name,
         .menu = menu::build_tray_menu(*s.settings, start.state.tray_menu)});
    if (!tray) {
        return std::unexpected("building the tray icon failed: " + tray.error());
    }
    return {};
}

// The main window, from the first window entry, at the stored zoom.
Status open_main_window(const Startup& start, const Services& s,
                        const std::filesystem::path& data_dir) {
    const ShellConfig& config = start.config;
    if (config.windows.empty()) {
        return std::unexpected("the configuration has no window");
    }
    auto options_of_main = config.windows.front();
    options_of_main.geometry_file = data_dir / config.window_state_file;
    auto window = start.shell.create_main_window(options_of_main);
    if (!window) {
        return std::unexpected(window.error());
    }
    // A stored zoom that is not positive leaves the view at its default.
    (void)(*window)->set_zoom(s.settings->zoom());
    return {};
}

// The launch's link goes to the router; without one the window shows, unless started hidden.
void take_launch_args(const Services& s) {
    const auto& args = s.shell.launch_args();
    if (auto u = links::launch_url(args)) {
        links::route_link(router(s), *u);
    } else if (std::ranges::find(args, "--hidden") == args.end()) {
        window::show_main_window(s.window());
    }
}

// Everything the loop runs with, in order: settings first (everything after reads them), the
// network and the updater's client, the services, the commands, the shell's handlers, the
// menus and the tray, the main window, then the launch's arguments.
Status setup(const Startup& start) {
    auto data_dir = data_folder(start);
    if (!data_dir) {
        return std::unexpected(data_dir.error());
    }
    auto settings = Settings::load(*data_dir / "settings.json");
    auto network = build_network(start);
    if (!network) {
        return std::unexpected(network.error());
    }
    auto updating = build_updating(start, *network);
    if (!updating) {
        return std::unexpected(updating.error());
    }
    const Services& s = start_services(start, *data_dir, std::move(settings), std::move(*network),
                                       std::move(*updating));
    auto& table = build_commands(start, s);
    start.shell.set_handlers(shell_handlers(s, table, start.options));
    if (auto built = build_menus(start, s); !built) {
        return built;
    }
    if (auto opened = open_main_window(start, s, *data_dir); !opened) {
        return opened;
    }
    take_launch_args(s);
    return {};
}

// Once the loop has ended nothing runs any more, and every coroutine still waiting is destroyed
// while everything it holds or waits on still exists: one of the main thread may hold a timer of
// the run time, one of the run time may wait for the main thread's answer. Each side unwinds
// what the other posts to it, until neither has anything left.
void drop_pending(shell::Shell& shell, Runtime& runtime) {
    do {
        runtime.drop_pending();
    } while (shell.drop_pending());
}

// Ending must never hang: a teardown stuck in a library (or the system's services) would keep
// the process, and what it holds, for good. Past the limit it ends anyway, with the status it was
// ending with. The thread is left to the process's end.
void end_within(std::chrono::seconds limit, int status) {
    std::thread([limit, status] {
        std::this_thread::sleep_for(limit);
        std::fputs("ending took too long; the process ends now\n", stderr);
        std::_Exit(status);
    }).detach();
}

} // namespace

int run(shell::Shell& shell, const RunOptions& options) {
    // Single instance before anything else: a second launch only hands its arguments over.
    if (auto handed_over = shell.hand_over_if_running()) {
        return *handed_over;
    }
    Runtime runtime;
    State state{.exchanges = std::make_shared<http::Exchanges>(runtime.executor()),
                .sockets = std::make_shared<socket::Sockets>(),
                .drafts = std::make_shared<save::Drafts>()};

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

    Running running;
    auto status = shell.run([&] {
        return setup({running, shell, runtime, state, *config, options});
    });
    end_within(std::chrono::seconds(10), status.value_or(101));
    // Requests still in flight end while the run time still runs the tasks that wait for them.
    // Closed later, by the last task holding a client as the run time destroys it, a client
    // would wake tasks whose waits are already gone.
    if (running.services) {
        running.services->net->close();
        if (auto& client = running.services->updates.client) {
            client->close();
        }
    }
    runtime.stop();
    drop_pending(shell, runtime);
    if (!status) {
        std::fprintf(stderr, "the desktop app failed to start: %s\n", status.error().c_str());
        return 101;
    }
    return *status;
}

} // namespace parvel
