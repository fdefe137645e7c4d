// Notifications through the freedesktop Notifications service on the session bus (GIO only).
//
// The service numbers its notifications itself; we keep tag -> number in a small file in the
// data folder, so a later run replaces and dismisses what an earlier run showed. Its signals
// (a click, a close) need a running GLib main context, and the host may have none (the headless
// host) or one we must not block (GTK's): the notifier runs its own context on a thread of its
// own, with a private bus connection whose signal subscriptions are dispatched there.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <gio/gio.h>

#include "files/atomic_write.hpp"
#include "files/read_regular.hpp"
#include "gio/bus_error.hpp"
#include "gio/handles.hpp"
#include "notify/note.hpp"
#include "notify/notifier.hpp"
#include "notify/settings_command.hpp"
#include "notify/shown_ids.hpp"

namespace parvel::notify {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
// The desktop's own notification service (GNOME's shell serves it, and the notification portal
// speaks it): notifications of an application named by its id, found again by an id of ours, a
// click answered by activating the application's action through its bus name, which starts
// the application first when it does not run.
constexpr const char* desktop_service = "org.gtk.Notifications";
constexpr const char* desktop_path = "/org/gtk/Notifications";
// The action of the application's GApplication (src/shell/gtk) that takes a link as a second
// launch would.
constexpr const char* open_link_action = "app.open-link";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr int call_timeout_ms = 10'000;
constexpr std::size_t max_ids_file = 1 << 20;

using gio::ErrorPtr;
using gio::VariantPtr;

std::string message_of(const GError* error, std::string_view fallback) {
    return error != nullptr ? gio::bus_error_text(*error) : std::string(fallback);
}

// No error with no reply counts as no answer at all.
bool service_unreachable(const GError* error) {
    return error == nullptr || gio::service_unreachable(*error);
}

class DbusNotifier final : public Notifier {
public:
    explicit DbusNotifier(NotifierOptions options)
        : options_(std::move(options)), ids_file_(options_.data_dir / "notifications.json"),
          context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        if (auto text = files::read_regular_file(ids_file_, max_ids_file)) {
            ids_ = ShownIds::parse(*text);
        }
        thread_ = std::thread([this] { serve(); });
    }

    ~DbusNotifier() override {
        // Quit from inside the loop: a quit before the loop runs would be lost.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        thread_.join();
        if (bus_ != nullptr) {
            for (guint id : subscriptions_) {
                g_dbus_connection_signal_unsubscribe(bus_, id);
            }
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    DbusNotifier(const DbusNotifier&) = delete;
    DbusNotifier& operator=(const DbusNotifier&) = delete;

    std::expected<void, std::string> show(const Shown& shown) override {
        auto bus = connection();
        if (!bus) {
            return std::unexpected(bus.error());
        }
        if (has_owner(*bus, desktop_service)) {
            return show_through_desktop(*bus, shown);
        }
        const bool markup = body_markup(*bus);
        const std::string server = service_instance(*bus);
        std::lock_guard lock(ids_mutex_);
        ids_.bind(server);
        auto earlier = ids_.find(shown.tag);

        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", shown.action.c_str());
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                              g_variant_new_string(options_.app_id.c_str()));
        if (shown.silent) {
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        }
        // A service that reads the body as markup gets it escaped, so the text shows as
        // written.
        std::string body = shown.body.value_or("");
        if (markup) {
            body = escape_xml(body);
        }
        GVariant* args = g_variant_new("(susssasa{sv}i)", options_.app_name.c_str(),
                                       earlier ? earlier->id : 0u, options_.app_id.c_str(),
                                       shown.title.c_str(), body.c_str(), &actions, &hints, -1);
        GError* error = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(
            *bus, service_name, service_path, service_interface, "Notify", args,
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error));
        ErrorPtr owned(error);
        if (!reply) {
            return std::unexpected(message_of(error, "the notification service did not answer"));
        }
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        if (server.empty()) {
            ids_.bind(service_instance(*bus)); // started by this call
        }
        ids_.put(shown.tag, {.id = id, .uri = shown.launch_uri});
        save_ids();
        return {};
    }

    std::expected<void, std::string> dismiss(std::string_view tag) override {
        if (auto bus = connection(); bus && has_owner(*bus, desktop_service)) {
            if (auto removed = dismiss_through_desktop(*bus, tag); !removed) {
                return removed;
            }
        }
        // Also what the freedesktop service showed under the tag, before the desktop's came.
        std::unique_lock lock(ids_mutex_);
        if (!ids_.find(tag)) {
            return {}; // nothing of ours under that tag: gone already
        }
        lock.unlock();
        auto bus = connection();
        if (!bus) {
            return std::unexpected(bus.error());
        }
        const std::string server = service_instance(*bus);
        lock.lock();
        // Another instance serves now (or none): our numbers may be other programs'.
        if (ids_.bind(server)) {
            save_ids();
            return {};
        }
        auto entry = ids_.find(tag);
        if (!entry) {
            return {};
        }
        lock.unlock();
        GError* error = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(
            *bus, service_name, service_path, service_interface, "CloseNotification",
            g_variant_new("(u)", entry->id), nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms,
            nullptr, &error));
        ErrorPtr owned(error);
        // The service answers an error for an id it no longer has: that one is dismissed.
        if (!reply && service_unreachable(error)) {
            return std::unexpected(message_of(error, "the notification service did not answer"));
        }
        lock.lock();
        if (ids_.find(tag) == entry) {
            ids_.erase_tag(tag);
            save_ids();
        }
        return {};
    }

    Permission permission() override {
        auto bus = connection();
        if (!bus) {
            return Permission::denied;
        }
        if (!has_owner(*bus, service_name) && !activatable(*bus) &&
            !has_owner(*bus, desktop_service)) {
            return Permission::denied;
        }
        // Only some services expose "Inhibited" (do-not-disturb of the desktop); without it, or
        // when the query fails, notifications count as allowed. Never start a service for it.
        GError* error = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(
            *bus, service_name, service_path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", service_interface, "Inhibited"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, &error));
        ErrorPtr owned(error);
        if (!reply) {
            return Permission::granted;
        }
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        VariantPtr held(value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value)) {
            return Permission::denied;
        }
        return Permission::granted;
    }

    std::expected<void, std::string> open_settings() override {
        const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
        auto command = notification_settings_command(desktops ? desktops : "");
        std::vector<char*> argv;
        for (auto& part : command) {
            argv.push_back(part.data());
        }
        argv.push_back(nullptr);
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate
        // child, so nothing is left for us to reap.
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                           nullptr, &error)) {
            ErrorPtr owned(error);
            return std::unexpected(message_of(error, "the settings cannot be opened"));
        }
        return {};
    }

private:
    // The desktop's service numbers nothing: the tag is the notification's id there, so the
    // same tag replaces and RemoveNotification finds it, in this run or a later one.
    std::expected<void, std::string> show_through_desktop(GDBusConnection* bus,
                                                          const Shown& shown) {
        GVariantBuilder notification;
        g_variant_builder_init(&notification, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&notification, "{sv}", "title",
                              g_variant_new_string(shown.title.c_str()));
        if (shown.body) {
            g_variant_builder_add(&notification, "{sv}", "body",
                                  g_variant_new_string(shown.body->c_str()));
        }
        g_variant_builder_add(&notification, "{sv}", "default-action",
                              g_variant_new_string(open_link_action));
        g_variant_builder_add(
            &notification, "{sv}", "default-action-target",
            g_variant_new_variant(g_variant_new_string(shown.launch_uri.c_str())));
        GError* error = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(
            bus, desktop_service, desktop_path, desktop_service, "AddNotification",
            g_variant_new("(ssa{sv})", options_.app_id.c_str(), shown.tag.c_str(), &notification),
            nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error));
        ErrorPtr owned(error);
        if (!reply) {
            return std::unexpected(message_of(error, "the notification service did not answer"));
        }
        return {};
    }

    std::expected<void, std::string> dismiss_through_desktop(GDBusConnection* bus,
                                                             std::string_view tag) {
        const std::string id(tag);
        GError* error = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(
            bus, desktop_service, desktop_path, desktop_service, "RemoveNotification",
            g_variant_new("(ss)", options_.app_id.c_str(), id.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error));
        ErrorPtr owned(error);
        if (!reply) {
            return std::unexpected(message_of(error, "the notification service did not answer"));
        }
        return {};
    }

    // The notifier's thread: connects, subscribes, then serves signals until destruction.
    void serve() {
        g_main_context_push_thread_default(context_);
        connect();
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    }

    void connect() {
        GError* error = nullptr;
        GDBusConnection* bus = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            // A private connection: the shared one would end the process when the bus goes.
            bus = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        std::lock_guard lock(bus_mutex_);
        if (bus == nullptr) {
            bus_error_ =
                "the session bus is not available: " + message_of(error, "no address is known");
            g_clear_error(&error);
        } else {
            // Subscribed while our context is the thread's default: they are dispatched here.
            subscriptions_.push_back(g_dbus_connection_signal_subscribe(
                bus, service_name, service_interface, "ActionInvoked", service_path, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &DbusNotifier::on_action, this, nullptr));
            subscriptions_.push_back(g_dbus_connection_signal_subscribe(
                bus, service_name, service_interface, "NotificationClosed", service_path, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &DbusNotifier::on_closed, this, nullptr));
            bus_ = bus;
        }
        connected_ = true;
        bus_ready_.notify_all();
    }

    std::expected<GDBusConnection*, std::string> connection() {
        std::unique_lock lock(bus_mutex_);
        bus_ready_.wait(lock, [this] { return connected_; });
        if (bus_ == nullptr) {
            return std::unexpected(bus_error_);
        }
        return bus_;
    }

    // Whether the service renders the body as markup; asked once.
    bool body_markup(GDBusConnection* bus) {
        std::lock_guard lock(markup_mutex_);
        if (markup_) {
            return *markup_;
        }
        VariantPtr reply(g_dbus_connection_call_sync(
            bus, service_name, service_path, service_interface, "GetCapabilities", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr));
        if (!reply) {
            return false; // asked again next time
        }
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(as)", &iter);
        bool markup = false;
        const gchar* capability = nullptr;
        while (g_variant_iter_next(iter, "&s", &capability)) {
            markup = markup || std::string_view(capability) == "body-markup";
        }
        g_variant_iter_free(iter);
        markup_ = markup;
        return markup;
    }

    // Who serves notifications now, as "<unique bus name> <process id>"; empty when nobody
    // does. A unique name is never given twice on one bus, and the process id tells a later
    // bus (a new login) that happens to hand out the same name.
    static std::string service_instance(GDBusConnection* bus) {
        VariantPtr owner(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", g_variant_new("(s)", service_name), G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr));
        if (!owner) {
            return {};
        }
        const gchar* name = nullptr;
        g_variant_get(owner.get(), "(&s)", &name);
        VariantPtr pid(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr));
        guint32 process = 0;
        if (pid) {
            g_variant_get(pid.get(), "(u)", &process);
        }
        return std::string(name) + " " + std::to_string(process);
    }

    // Whether a signal's sender is the instance our numbers belong to. Under ids_mutex_.
    bool from_our_server(const gchar* sender) const {
        const std::string& server = ids_.server();
        const std::string_view name(sender ? sender : "");
        return !name.empty() && server.size() > name.size() && server.starts_with(name) &&
               server[name.size()] == ' ';
    }

    static bool has_owner(GDBusConnection* bus, const char* name) {
        VariantPtr reply(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr));
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply.get(), "(b)", &owned);
        }
        return owned != FALSE;
    }

    bool activatable(GDBusConnection* bus) {
        VariantPtr reply(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
            call_timeout_ms, nullptr, nullptr));
        if (!reply) {
            return false;
        }
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(as)", &iter);
        bool found = false;
        const gchar* name = nullptr;
        while (g_variant_iter_next(iter, "&s", &name)) {
            found = found || std::string_view(name) == service_name;
        }
        g_variant_iter_free(iter);
        return found;
    }

    // Under ids_mutex_. A failure to remember costs only a replacement across runs.
    void save_ids() {
        std::error_code ec;
        std::filesystem::create_directories(options_.data_dir, ec);
        if (auto saved = files::write_atomically(ids_file_, ids_.serialize()); !saved) {
            std::fprintf(stderr, "notifications are not remembered: %s\n", saved.error().c_str());
        }
    }

    static void on_action(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            return;
        }
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (std::string_view(action) != "default") {
            return;
        }
        auto* notifier = static_cast<DbusNotifier*>(self);
        std::optional<std::string> uri;
        {
            std::lock_guard lock(notifier->ids_mutex_);
            if (notifier->from_our_server(sender)) {
                uri = notifier->ids_.uri_of(id);
            }
        }
        if (uri && notifier->options_.on_activated) {
            notifier->options_.on_activated(std::move(*uri));
        }
    }

    static void on_closed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            return;
        }
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        auto* notifier = static_cast<DbusNotifier*>(self);
        std::lock_guard lock(notifier->ids_mutex_);
        if (notifier->from_our_server(sender) && notifier->ids_.erase_id(id)) {
            notifier->save_ids();
        }
    }

    NotifierOptions options_;
    std::filesystem::path ids_file_;

    std::mutex ids_mutex_;
    ShownIds ids_;

    std::mutex bus_mutex_;
    std::condition_variable bus_ready_;
    bool connected_ = false;
    GDBusConnection* bus_ = nullptr;
    std::string bus_error_;
    std::vector<guint> subscriptions_;

    std::mutex markup_mutex_;
    std::optional<bool> markup_;

    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

} // namespace

std::shared_ptr<Notifier> system_notifier(NotifierOptions options) {
    return std::make_shared<DbusNotifier>(std::move(options));
}

} // namespace parvel::notify
