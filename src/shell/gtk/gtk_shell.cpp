#include "shell/gtk/gtk_shell.hpp"

#include <cstdio>
#include <parvel/build_config.hpp>
#include <utility>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "shell/gtk/activation.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/page_rules.hpp"
#include "url/url.hpp"

namespace parvel::shell::gtk {

namespace {

// The origin of a dev server's page, which the application has checked already.
std::string origin_of(const std::string& uri) {
    if (uri.empty()) {
        return {};
    }
    auto u = url::parse(uri);
    return u ? u->origin() : std::string("null");
}

} // namespace

GtkShell::GtkShell(GtkShellOptions options)
    : options_(std::move(options)),
      core_(options_.launch_args, [this](std::string_view url) { return page_.is_local_uri(url); }),
      loop_(g_main_loop_new(nullptr, FALSE)),
      tasks_([this] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_tasks, this, nullptr); }),
      page_({.origin = std::string(scheme_origin),
             .page_origin = origin_of(options_.dev_url),
             .run_script = [this](const std::string& script) { run_script(script); },
             .post = [this](std::move_only_function<void()> task) { post(std::move(task)); }}) {}

GtkShell::~GtkShell() {
    tray_.reset();
    disconnect_message_channels();
    window_.reset();
    if (context_) {
        g_signal_handlers_disconnect_by_data(context_.get(), this);
    }
    g_idle_remove_by_data(this);
    g_main_loop_unref(loop_);
}

// Returns a borrowed connection, which callers must not unref. The application's own connection is
// preferred; otherwise one is opened and kept in bus_.
GDBusConnection* GtkShell::session_bus() {
    if (application_) {
        if (GDBusConnection* bus = g_application_get_dbus_connection(application_.get())) {
            return bus;
        }
    }
    if (!bus_ && !bus_tried_) {
        // Set before the attempt, so a failed connection is reported once and not tried again on
        // each call.
        bus_tried_ = true;
        GError* error = nullptr;
        bus_ =
            GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        if (!bus_) {
            std::fprintf(stderr, "no session bus for the tray and the badge: %s\n",
                         error ? error->message : "unknown error");
            g_clear_error(&error);
        }
    }
    return bus_.get();
}

void GtkShell::set_handlers(Handlers handlers) {
    core_.set_handlers(std::move(handlers));
    page_.set_invoke(core_.handlers().invoke);
}

std::optional<int> GtkShell::hand_over_if_running() {
    application_ = GObjectPtr<GApplication>::adopt(
        g_application_new(options_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN));
    auto action = GObjectPtr<GSimpleAction>::adopt(
        g_simple_action_new("second-launch", G_VARIANT_TYPE("(aayay)")));
    g_signal_connect(action.get(), "activate", G_CALLBACK(on_second_launch), this);
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action.get()));
    // What the desktop asks of the application by its bus name (org.freedesktop.Application),
    // starting it first through its D-Bus service file when it does not run: "open-link" with a
    // link is a clicked notification's default action, Open a link handed over by the desktop
    // entry, Activate a plain start. Each arrives as a second launch would.
    auto open_link =
        GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("open-link", G_VARIANT_TYPE_STRING));
    g_signal_connect(open_link.get(), "activate", G_CALLBACK(on_open_link), this);
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(open_link.get()));
    g_signal_connect(application_.get(), "open", G_CALLBACK(on_open), this);
    g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
    // Sent before "second-launch" by a launch that has an activation token.
    auto token = GObjectPtr<GSimpleAction>::adopt(
        g_simple_action_new("activation-token", G_VARIANT_TYPE_STRING));
    g_signal_connect(token.get(), "activate", G_CALLBACK(on_activation_token), this);
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(token.get()));

    GError* error = nullptr;
    if (!g_application_register(application_.get(), nullptr, &error)) {
        std::fprintf(stderr, "single instance is not available: %s\n", error->message);
        g_error_free(error);
        return std::nullopt;
    }
    GDBusConnection* bus = g_application_get_dbus_connection(application_.get());
    if (!bus) {
        // GApplication runs on without a session bus; say why later launches open their own
        // instance.
        std::fputs("no session bus: this instance will not receive later launches\n", stderr);
        return std::nullopt;
    }
    if (!g_application_get_is_remote(application_.get())) {
        return std::nullopt;
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("aay"));
    for (const auto& arg : options_.launch_args) {
        g_variant_builder_add_value(&args, g_variant_new_bytestring(arg.c_str()));
    }
    GCharPtr cwd(g_get_current_dir());
    if (auto activation = launch_activation_token()) {
        g_action_group_activate_action(G_ACTION_GROUP(application_.get()), "activation-token",
                                       g_variant_new_string(activation->c_str()));
    }
    g_action_group_activate_action(G_ACTION_GROUP(application_.get()), "second-launch",
                                   g_variant_new("(aay^ay)", &args, cwd.get()));
    if (!g_dbus_connection_flush_sync(bus, nullptr, &error)) {
        std::fprintf(stderr, "the running instance was not reached: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    return 0;
}

void GtkShell::on_second_launch(GSimpleAction*, GVariant* parameter, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    GVariantIter* iter = nullptr;
    const char* cwd = nullptr;
    g_variant_get(parameter, "(aay^&ay)", &iter, &cwd);
    std::vector<std::string> args;
    GVariant* arg = nullptr;
    while ((arg = g_variant_iter_next_value(iter))) {
        args.emplace_back(g_variant_get_bytestring(arg));
        g_variant_unref(arg);
    }
    g_variant_iter_free(iter);
    // The window this launch brings to the front takes the focus with the launch's token.
    auto activation = std::exchange(shell->activation_token_, std::nullopt);
    if (activation) {
        use_activation_token(*activation);
    }
    shell->core_.handlers().second_launch(std::move(args), cwd ? cwd : "");
    if (activation) {
        finish_activation(*activation);
    }
}

void GtkShell::on_activation_token(GSimpleAction*, GVariant* parameter, gpointer self) {
    static_cast<GtkShell*>(self)->activation_token_ = g_variant_get_string(parameter, nullptr);
}

void GtkShell::hand_over(std::vector<std::string> args) {
    GCharPtr cwd(g_get_current_dir());
    core_.handlers().second_launch(std::move(args), cwd.get());
}

void GtkShell::on_open_link(GSimpleAction*, GVariant* parameter, gpointer self) {
    static_cast<GtkShell*>(self)->hand_over({g_variant_get_string(parameter, nullptr)});
}

void GtkShell::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
    for (gint i = 0; i < count; ++i) {
        GCharPtr uri(g_file_get_uri(files[i]));
        static_cast<GtkShell*>(self)->hand_over({uri.get()});
    }
}

void GtkShell::on_activate(GApplication*, gpointer self) {
    static_cast<GtkShell*>(self)->hand_over({});
}

std::expected<int, std::string> GtkShell::run(std::move_only_function<Status()> setup) {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(std::string("cannot open the display ") +
                               (display ? display : "(DISPLAY is not set)"));
    }
    if (auto status = setup(); !status) {
        return std::unexpected(status.error());
    }
    // Interrupt and terminate end the loop like a quit, so the application cleans up.
    auto stop = [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->exit(0);
        return G_SOURCE_CONTINUE;
    };
    guint interrupt = g_unix_signal_add(SIGINT, stop, this);
    guint terminate = g_unix_signal_add(SIGTERM, stop, this);
    g_main_loop_run(loop_);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    release_single_instance();
    save_geometry_at_quit(window_.get());
    return tasks_.exit_code().value_or(0);
}

// A process that is ending takes no more launches: from here on a new start becomes the running
// instance itself, instead of handing its arguments to one that goes away (or, should the
// teardown below get stuck, waiting on it).
void GtkShell::release_single_instance() {
    GDBusConnection* bus =
        application_ ? g_application_get_dbus_connection(application_.get()) : nullptr;
    if (!bus || g_application_get_is_remote(application_.get())) {
        return;
    }
    constexpr int limit_ms = 2000;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", options_.identifier.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, limit_ms, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        std::fprintf(stderr, "the single-instance name is not released: %s\n", error->message);
        g_error_free(error);
    }
}

bool GtkShell::drop_pending() {
    bool dropped = false;
    // The window takes its open dialogs with it, and they answer the coroutines waiting for
    // them; the tray goes with it.
    if (tray_ || window_) {
        dropped = true;
        tray_.reset();
        disconnect_message_channels();
        window_.reset();
    }
    return tasks_.drop_all() || dropped;
}

void GtkShell::exit(int code) {
    tasks_.set_exit_code(code);
    // Through the task queue, so that an exit asked for before the loop runs is not lost.
    post([this] { g_main_loop_quit(loop_); });
}

void GtkShell::post(std::move_only_function<void()> task) {
    tasks_.post(std::move(task));
}

gboolean GtkShell::drain_tasks(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    auto batch = shell->tasks_.take_all();
    shell->gathering_scripts_ = true;
    for (auto& task : batch) {
        task();
    }
    shell->gathering_scripts_ = false;
    if (!shell->gathered_scripts_.empty()) {
        shell->run_script(std::exchange(shell->gathered_scripts_, {}));
    }
    return G_SOURCE_REMOVE;
}

Window* GtkShell::main_window() {
    return window_.get();
}

void GtkShell::ensure_context(const WindowOptions& options) {
    page_.set_content_security_policy(options.content_security_policy);
    if (context_) {
        return;
    }
    context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    std::string scheme(asset_scheme);
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    if (!options_.dev_url.empty()) {
        // The dev server's page calls the invoke transport here across origins.
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), this);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                         this);
    }
}

std::expected<Window*, std::string> GtkShell::create_main_window(const WindowOptions& options) {
    if (auto allowed = check_new_main_window(window_.get(), options); !allowed) {
        return std::unexpected(allowed.error());
    }
    ensure_context(options);
    // Setting the preference makes GTK load its theme again (some 15 ms), even to the value it
    // already has; most desktops already have the one asked for.
    GtkSettings* gtk_settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    g_object_get(gtk_settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    if ((prefer_dark != FALSE) != options.dark_theme) {
        g_object_set(gtk_settings, "gtk-application-prefer-dark-theme",
                     options.dark_theme ? TRUE : FALSE, nullptr);
    }
    window_ = std::make_unique<MainWindow>(*this, context_.get(), options, options_.automation);
    if (options_.developer_tools) {
        window_->enable_developer_tools();
    }
    // The bridge's runtime, in every document of the top frame before the page's own scripts.
    if (auto runtime = page_.runtime_script(); !runtime.empty()) {
        WebKitUserScript* script =
            webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(
            webkit_web_view_get_user_content_manager(window_->web_view()), script);
        webkit_user_script_unref(script);
        open_message_channels();
    }
    if (app_menu_) {
        attach_app_menu();
    }
    if (!options_.dev_url.empty()) {
        g_signal_connect(window_->web_view(), "load-failed-with-tls-errors",
                         G_CALLBACK(on_tls_errors), this);
        window_->load(options_.dev_url);
    } else {
        window_->load(entry_url(scheme_origin, options.url));
    }
    if (options.visible) {
        window_->show();
    }
    return window_.get();
}

// An https dev server whose certificate the engine does not trust: with the extra trust anchor
// given, a certificate for the dev server's host that verifies against it is allowed for that
// host, and the page is loaded again. Anything else keeps the engine's error page.
gboolean GtkShell::on_tls_errors(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                                 GTlsCertificateFlags, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    auto failed = url::parse(uri ? uri : "");
    auto dev = url::parse(shell->options_.dev_url);
    if (shell->options_.dev_ca_file.empty() || !failed || !dev ||
        failed->origin() != dev->origin() || dev->scheme() != "https" ||
        (shell->dev_certificate_ &&
         g_tls_certificate_is_same(shell->dev_certificate_.get(), certificate))) {
        return FALSE;
    }
    GError* error = nullptr;
    // Every certificate of the file is an anchor, as for the bridges' own connections.
    GTlsDatabase* anchors = g_tls_file_database_new(shell->options_.dev_ca_file.c_str(), &error);
    if (!anchors) {
        std::fprintf(stderr, "the dev server's certificate is not trusted: %s\n", error->message);
        g_error_free(error);
        return FALSE;
    }
    const std::string host = dev->hostname();
    // The parser keeps an IPv6 host in brackets; a certificate names the bare address.
    const std::string identity = host.starts_with('[') ? host.substr(1, host.size() - 2) : host;
    GSocketConnectable* name = g_network_address_new(identity.c_str(), 443);
    GTlsCertificateFlags flags = g_tls_database_verify_chain(
        anchors, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, name, nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    g_object_unref(name);
    g_object_unref(anchors);
    if (error) {
        std::fprintf(stderr, "the dev server's certificate is not verified: %s\n", error->message);
        g_error_free(error);
        return FALSE;
    }
    if (flags != 0) {
        std::fprintf(stderr,
                     "the dev server's certificate does not verify against %s (flags %#x)\n",
                     shell->options_.dev_ca_file.c_str(), static_cast<unsigned>(flags));
        return FALSE;
    }
    webkit_web_context_allow_tls_certificate_for_host(shell->context_.get(), certificate,
                                                      identity.c_str());
    shell->dev_certificate_ = GObjectPtr<GTlsCertificate>::share(certificate);
    webkit_web_view_load_uri(view, uri);
    return TRUE;
}

void GtkShell::page_load_started() {
    const char* uri = window_ ? webkit_web_view_get_uri(window_->web_view()) : nullptr;
    page_.set_page_uri(uri ? uri : "");
    page_.page_load_started();
    if (window_) {
        core_.handlers().page_load(PageLoad::started, uri ? uri : "");
    }
}

void GtkShell::page_uri_changed(const char* uri) {
    page_.set_page_uri(uri ? uri : "");
}

void GtkShell::run_script(const std::string& script) {
    if (gathering_scripts_) {
        // The bridge's scripts are single expressions that do not throw, so joined they still
        // all run, in the order asked.
        gathered_scripts_ += script;
        gathered_scripts_ += ";\n";
        return;
    }
    if (window_) {
        webkit_web_view_evaluate_javascript(window_->web_view(), script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Parvel");
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that do not parse stay 0: "1.4" gives 1.4.0, and a suffix as in "1.4.2-rc1" is
    // ignored.
    std::sscanf(build::version, "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major),
                                        static_cast<guint64>(minor), static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference, so ours is released.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    // The session drives the one window there is.
    auto* shell = static_cast<GtkShell*>(self);
    return shell->window_ ? shell->window_->web_view() : nullptr;
}

std::expected<Tray*, std::string> GtkShell::create_tray(const TrayOptions& options) {
    if (auto allowed = check_new_tray(tray_.get(), options); !allowed) {
        return std::unexpected(allowed.error());
    }
    GtkTray::Events events{[this](TrayClick click) { core_.handlers().tray_click(click); },
                           [this](std::string_view item) { core_.handlers().menu_event(item); }};
    tray_ = std::make_unique<GtkTray>(session_bus(), options, std::move(events));
    return tray_.get();
}

Tray* GtkShell::tray() {
    return tray_.get();
}

} // namespace parvel::shell::gtk
