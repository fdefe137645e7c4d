#include "app/run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/config.hpp"
#include "app/services.hpp"
#include "http/commands.hpp"
#include "links/commands.hpp"
#include "links/navigation.hpp"
#include "links/router.hpp"
#include "menu/menus.hpp"
#include "menu/texts.hpp"
#include "net/setup.hpp"
#include "notify/commands.hpp"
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

// Menu and tray item actions; unknown ids are ignored.
void on_menu_event(const Services& s, std::string_view item) {
    auto window = s.window();
    if (item == menu::open_item) {
        window::show_main_window(window);
    } else if (item == menu::quit_item) {
        window::request_quit(window);
    } else if (item == menu::quiet_item) {
        window::set_do_not_disturb(window, !s.settings->do_not_disturb());
    } else if (item == "reload") {
        if (auto* w = s.shell.main_window()) {
            w->reload();
        }
    } else if (item == menu::inspector_item) {
        if (auto* w = s.shell.main_window()) {
            (void)w->show_inspector(); // offered only where the window has one
        }
    } else if (item == "zoom-in") {
        window::apply_zoom_step(window, 1);
    } else if (item == "zoom-out") {
        window::apply_zoom_step(window, -1);
    } else if (item == "zoom-reset") {
        window::apply_zoom_step(window, 0);
    } else if (item == "settings" || item == "updates") {
        window::show_main_window(window);
        shell::emit_desktop(s.shell, item == "settings" ? "settings" : "checkUpdates", nullptr);
    }
}

// A page of the web client starts loading: nothing of the old page may outlive it.
void reset_for_page_load(State& state) {
    state.exchanges->abort_all();
    state.sockets->clear();
    state.unsaved.unsaved = false;
}

// The unsaved-changes guard on the main thread, for a caller on any executor.
asio::awaitable<bool> confirm_discard(const Services& s) {
    // Named before it is awaited (the GCC 12 note in runtime/blocking.hpp).
    auto asking = window::confirm_discard(s.window());
    co_return co_await asio::co_spawn(s.shell.executor(), std::move(asking), asio::use_awaitable);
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

shell::Status setup(Running& running, shell::Shell& shell, Runtime& runtime, State& state,
                    const ShellConfig& config, const RunOptions& options) {
    // Settings first: everything after reads them.
    std::filesystem::path data_dir;
    if (options.data_dir) {
        data_dir = *options.data_dir;
    } else {
        auto dir = default_data_dir(options.data_folder_name.empty() ? config.identifier
                                                                     : options.data_folder_name);
        if (!dir) {
            return std::unexpected(dir.error());
        }
        data_dir = *dir;
    }
    auto settings = Settings::load(data_dir / "settings.json");

    // One network set-up for both bridges: the identity the service sees and the certificates
    // every connection is verified against. Without it the bridges cannot work, so start-up
    // fails.
    const Deployment& deployment = options.deployment;
    auto network = net::NetSetup::build(net::user_agent(), deployment.extra_ca_file);
    if (!network) {
        return std::unexpected("building the network set-up failed: " + network.error());
    }
    auto net = http::Net::build(*network, runtime.executor());
    if (!net) {
        return std::unexpected("building the HTTP client failed: " + net.error());
    }
    auto socket_client =
        socket::SocketClient::create(*network, {.api_origins = deployment.api_origins});
    if (!socket_client) {
        return std::unexpected("building the socket client failed: " + socket_client.error());
    }

    // The updater's own client, only where updates are on: its name on every request, the same
    // trust as every other connection.
    const Json plugins = updates::with_deployment(config.plugins, deployment.update_endpoints,
                                                  deployment.update_pubkey);
    const bool updates_on = updates::updates_configured(plugins);
    std::shared_ptr<http::Client> update_client;
    if (updates_on) {
        auto created = http::Client::create({.user_agent = updates::user_agent(config.version),
                                             .http2 = true,
                                             .trust = network->trust},
                                            runtime.executor());
        if (!created) {
            return std::unexpected("building the updater's client failed: " + created.error());
        }
        update_client = std::move(*created);
    }

    // Start at login runs this program hidden, under the configured names.
    auto autostart = window::system_autostart(
        {.identifier = config.identifier, .name = config.product_name, .args = {"--hidden"}});
    // A clicked notification's link is routed on the main thread, like any deep link.
    auto notifier =
        notify::system_notifier({.app_id = config.identifier,
                                 .app_name = config.product_name,
                                 .data_dir = data_dir,
                                 .on_activated = [&running, &shell](std::string uri) {
                                     shell.post([&running, uri = std::move(uri)] {
                                         if (auto u = url::parse(uri); u && running.services) {
                                             links::route_link(router(*running.services), *u);
                                         }
                                     });
                                 }});
    const Services& s = running.services.emplace(Services{
        .shell = shell,
        .runtime = runtime,
        .deployment = deployment,
        .state = state,
        .settings = std::move(settings),
        .net = std::move(*net),
        .socket_client = std::move(*socket_client),
        .opener = links::system_opener(),
        .autostart = std::move(autostart),
        .secure = {.store = secure::system_store(),
                   .service = config.identifier,
                   .blocking = runtime.blocking_executor()},
        .notifier = std::move(notifier),
        .inspector = options.inspector,
        .updates = {
            .client = std::move(update_client),
            .configured = updates_on,
            .settings = updates::updater_settings(plugins),
            .current_version = config.version,
            .platform = updates::this_platform(),
            .shell = shell,
            .confirm_discard = [&running] { return confirm_discard(*running.services); },
            .installer = options.installer ? options.installer
                                           : updates::system_installer(updates::this_program()),
            .executor = runtime.executor(),
            .blocking = runtime.blocking_executor(),
        }});
    auto& table = running.commands.emplace(options.permissions ? *options.permissions
                                                               : bridge::PermissionSet::builtin(),
                                           runtime.executor());
    register_commands(table, s);
    if (options.commands_ready) {
        options.commands_ready(table);
    }
    if (options.extra_commands) {
        options.extra_commands(table, s.window());
    }

    shell.set_handlers({
        .window_event = [&s](shell::WindowEvent e) { window::on_window_event(s.window(), e); },
        .menu_event = [&s](std::string_view item) { on_menu_event(s, item); },
        .tray_click = [&s](shell::TrayClick click) { window::on_tray_click(s.window(), click); },
        .second_launch = [&s](std::vector<std::string> args,
                              const std::string&) { on_second_launch(s, args); },
        .page_load =
            [&state, &runtime, settled = false](shell::PageLoad phase, std::string_view) mutable {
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
    });

    // The menus, then the tray icon: both exist before the window.
    if (auto built = menu::build_app_menu(shell, *s.settings, s.updates.configured, s.inspector);
        !built) {
        return std::unexpected("building the menu bar failed: " + built.error());
    }
    auto tray = shell.create_tray({.id = "main",
                                   .icon = window::tray_image(false),
                                   .tooltip = config.product_name,
                                   .menu = menu::build_tray_menu(*s.settings, state.tray_menu)});
    if (!tray) {
        return std::unexpected("building the tray icon failed: " + tray.error());
    }

    // The main window, from the first window entry.
    if (config.windows.empty()) {
        return std::unexpected("the configuration has no window");
    }
    auto options_of_main = config.windows.front();
    options_of_main.geometry_file = data_dir / config.window_state_file;
    auto window = shell.create_main_window(options_of_main);
    if (!window) {
        return std::unexpected(window.error());
    }
    // A stored zoom that is not positive leaves the view at its default.
    (void)(*window)->set_zoom(s.settings->zoom());
    const auto& args = shell.launch_args();
    if (auto u = links::launch_url(args)) {
        links::route_link(router(s), *u);
    } else if (std::ranges::find(args, "--hidden") == args.end()) {
        window::show_main_window(s.window());
    }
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
    auto status =
        shell.run([&] { return setup(running, shell, runtime, state, *config, options); });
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
