#include "notify/notification_daemon.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace parvel::testing {
namespace {

constexpr const char* name = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* mock_interface = "org.freedesktop.DBus.Mock";

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

bool has_owner(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned != FALSE;
}

// The daemon takes its name before its template has added the methods: it is ready once a
// method of the template answers.
bool answers(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name, path, "org.freedesktop.Notifications", "GetServerInformation", nullptr,
        G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

NotificationDaemon::NotificationDaemon() : NotificationDaemon(std::string()) {}

NotificationDaemon::NotificationDaemon(const std::string& capabilities) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
        throw std::runtime_error("no session bus: " + take_error(error));
    }
    // Debian's interpreter has dbusmock; the first python3 on PATH may be another.
    // The template's own capabilities unless others are asked for.
    const std::string parameters =
        capabilities.empty() ? "{}" : "{\"capabilities\": \"" + capabilities + "\"}";
    process_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error, "/usr/bin/python3", "-m",
                                "dbusmock", "--template", "notification_daemon", "--parameters",
                                parameters.c_str(), nullptr);
    if (process_ == nullptr) {
        throw std::runtime_error("the notification daemon did not start: " + take_error(error));
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!has_owner(bus_) || !answers(bus_)) {
        if (std::chrono::steady_clock::now() > until) {
            throw std::runtime_error("the notification daemon did not start serving");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

NotificationDaemon::~NotificationDaemon() {
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
    // The daemon's name is gone once it has ended; wait for the bus to notice, so that a test
    // that follows sees no service.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (has_owner(bus_) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_object_unref(bus_);
}

GVariant* NotificationDaemon::call_mock(const char* method, GVariant* args,
                                        const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, name, path, mock_interface, method, args,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        throw std::runtime_error(std::string(method) + " failed: " + take_error(error));
    }
    return reply;
}

std::vector<NotifyCall> NotificationDaemon::notify_calls() {
    GVariant* reply = call_mock("GetMethodCalls", g_variant_new("(s)", "Notify"), "(a(tav))");
    std::vector<NotifyCall> out;
    GVariantIter* calls = nullptr;
    g_variant_get(reply, "(a(tav))", &calls);
    guint64 stamp = 0;
    GVariantIter* args = nullptr;
    while (g_variant_iter_next(calls, "(tav)", &stamp, &args)) {
        std::vector<GVariant*> values;
        GVariant* v = nullptr;
        while (g_variant_iter_next(args, "v", &v)) {
            values.push_back(v);
        }
        g_variant_iter_free(args);
        if (values.size() == 8) {
            NotifyCall call;
            call.app_name = g_variant_get_string(values[0], nullptr);
            call.replaces_id = g_variant_get_uint32(values[1]);
            call.app_icon = g_variant_get_string(values[2], nullptr);
            call.summary = g_variant_get_string(values[3], nullptr);
            call.body = g_variant_get_string(values[4], nullptr);
            GVariantIter it;
            g_variant_iter_init(&it, values[5]);
            const gchar* text = nullptr;
            while (g_variant_iter_next(&it, "&s", &text)) {
                call.actions.emplace_back(text);
            }
            g_variant_iter_init(&it, values[6]);
            GVariant* hint = nullptr;
            while (g_variant_iter_next(&it, "{&sv}", &text, &hint)) {
                call.hints.emplace_back(text);
                if (call.hints.back() == "suppress-sound" &&
                    g_variant_is_of_type(hint, G_VARIANT_TYPE_BOOLEAN)) {
                    call.suppress_sound = g_variant_get_boolean(hint);
                }
                if (call.hints.back() == "desktop-entry" &&
                    g_variant_is_of_type(hint, G_VARIANT_TYPE_STRING)) {
                    call.desktop_entry = g_variant_get_string(hint, nullptr);
                }
                g_variant_unref(hint);
            }
            call.expire_timeout = g_variant_get_int32(values[7]);
            out.push_back(std::move(call));
        }
        for (auto* value : values) {
            g_variant_unref(value);
        }
    }
    g_variant_iter_free(calls);
    g_variant_unref(reply);
    return out;
}

std::vector<std::uint32_t> NotificationDaemon::close_calls() {
    GVariant* reply =
        call_mock("GetMethodCalls", g_variant_new("(s)", "CloseNotification"), "(a(tav))");
    std::vector<std::uint32_t> out;
    GVariantIter* calls = nullptr;
    g_variant_get(reply, "(a(tav))", &calls);
    guint64 stamp = 0;
    GVariantIter* args = nullptr;
    while (g_variant_iter_next(calls, "(tav)", &stamp, &args)) {
        GVariant* v = nullptr;
        if (g_variant_iter_next(args, "v", &v)) {
            if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
                out.push_back(g_variant_get_uint32(v));
            } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) {
                out.push_back(static_cast<std::uint32_t>(g_variant_get_int32(v)));
            }
            g_variant_unref(v);
        }
        g_variant_iter_free(args);
    }
    g_variant_iter_free(calls);
    g_variant_unref(reply);
    return out;
}

void NotificationDaemon::clear_calls() {
    g_variant_unref(call_mock("ClearCalls", nullptr, nullptr));
}

void NotificationDaemon::invoke_action(std::uint32_t id, const std::string& action) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "v", g_variant_new_string(action.c_str()));
    g_variant_unref(call_mock(
        "EmitSignal",
        g_variant_new("(sssav)", "org.freedesktop.Notifications", "ActionInvoked", "us", &args),
        nullptr));
}

void NotificationDaemon::close_by_user(std::uint32_t id) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(2));
    g_variant_unref(call_mock("EmitSignal",
                              g_variant_new("(sssav)", "org.freedesktop.Notifications",
                                            "NotificationClosed", "uu", &args),
                              nullptr));
}

void NotificationDaemon::set_inhibited(bool on) {
    if (!inhibited_added_) {
        g_variant_unref(call_mock("AddProperty",
                                  g_variant_new("(ssv)", "org.freedesktop.Notifications",
                                                "Inhibited", g_variant_new_boolean(on)),
                                  nullptr));
        inhibited_added_ = true;
        return;
    }
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, name, path, "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", "org.freedesktop.Notifications",
                                                  "Inhibited", g_variant_new_boolean(on)),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        throw std::runtime_error("setting Inhibited failed: " + take_error(error));
    }
    g_variant_unref(reply);
}

} // namespace parvel::testing

namespace parvel::testing {
namespace {

constexpr const char* desktop_name = "org.gtk.Notifications";
constexpr const char* desktop_path = "/org/gtk/Notifications";

bool owned(GDBusConnection* bus, const char* bus_name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", bus_name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean has = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
    }
    return has != FALSE;
}

GVariant* call_desktop_mock(GDBusConnection* bus, const char* method, GVariant* args,
                            const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, desktop_name, desktop_path, "org.freedesktop.DBus.Mock",
                                    method, args, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
    if (reply == nullptr) {
        throw std::runtime_error(std::string(method) + " failed: " + take_error(error));
    }
    return reply;
}

// The arguments of every recorded call of `method`, each as its list of values.
std::vector<std::vector<GVariant*>> recorded(GDBusConnection* bus, const char* method) {
    GVariant* reply =
        call_desktop_mock(bus, "GetMethodCalls", g_variant_new("(s)", method), "(a(tav))");
    std::vector<std::vector<GVariant*>> out;
    GVariantIter* calls = nullptr;
    g_variant_get(reply, "(a(tav))", &calls);
    guint64 stamp = 0;
    GVariantIter* args = nullptr;
    while (g_variant_iter_next(calls, "(tav)", &stamp, &args)) {
        auto& values = out.emplace_back();
        GVariant* v = nullptr;
        while (g_variant_iter_next(args, "v", &v)) {
            values.push_back(v);
        }
        g_variant_iter_free(args);
    }
    g_variant_iter_free(calls);
    g_variant_unref(reply);
    return out;
}

void free_recorded(std::vector<std::vector<GVariant*>>& calls) {
    for (auto& values : calls) {
        for (auto* v : values) {
            g_variant_unref(v);
        }
    }
}

} // namespace

DesktopNotifications::DesktopNotifications() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
        throw std::runtime_error("no session bus: " + take_error(error));
    }
    process_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error, "/usr/bin/python3", "-m",
                                "dbusmock", "--session", desktop_name, desktop_path, desktop_name,
                                nullptr);
    if (process_ == nullptr) {
        throw std::runtime_error("the notification service did not start: " + take_error(error));
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!owned(bus_, desktop_name)) {
        if (std::chrono::steady_clock::now() > until) {
            throw std::runtime_error("the notification service did not take its name");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_variant_unref(call_desktop_mock(
        bus_, "AddMethod",
        g_variant_new("(sssss)", desktop_name, "AddNotification", "ssa{sv}", "", ""), nullptr));
    g_variant_unref(call_desktop_mock(
        bus_, "AddMethod",
        g_variant_new("(sssss)", desktop_name, "RemoveNotification", "ss", "", ""), nullptr));
}

DesktopNotifications::~DesktopNotifications() {
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (owned(bus_, desktop_name) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_object_unref(bus_);
}

std::vector<DesktopNotification> DesktopNotifications::added() {
    auto calls = recorded(bus_, "AddNotification");
    std::vector<DesktopNotification> out;
    for (const auto& values : calls) {
        if (values.size() != 3) {
            continue;
        }
        DesktopNotification n;
        n.app_id = g_variant_get_string(values[0], nullptr);
        n.id = g_variant_get_string(values[1], nullptr);
        GVariantIter it;
        g_variant_iter_init(&it, values[2]);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
            const std::string name(key);
            // A variant inside the variant (the action's target) is unpacked once.
            GVariant* inner = g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)
                                  ? g_variant_get_variant(value)
                                  : g_variant_ref(value);
            const bool text = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING);
            const std::string s = text ? g_variant_get_string(inner, nullptr) : "(not a string)";
            if (name == "title") {
                n.title = s;
            } else if (name == "body") {
                n.body = s;
            } else if (name == "default-action") {
                n.default_action = s;
            } else if (name == "default-action-target") {
                n.default_target = s;
            }
            g_variant_unref(inner);
            g_variant_unref(value);
        }
        out.push_back(std::move(n));
    }
    free_recorded(calls);
    return out;
}

std::vector<std::pair<std::string, std::string>> DesktopNotifications::removed() {
    auto calls = recorded(bus_, "RemoveNotification");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& values : calls) {
        if (values.size() == 2) {
            out.emplace_back(g_variant_get_string(values[0], nullptr),
                             g_variant_get_string(values[1], nullptr));
        }
    }
    free_recorded(calls);
    return out;
}

std::string activate_action(const std::string& app_id, const std::string& action,
                            const std::string& target) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        return take_error(error);
    }
    std::string object = "/" + app_id;
    for (char& c : object) {
        c = c == '.' ? '/' : c;
    }
    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&parameter, "v", g_variant_new_string(target.c_str()));
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, app_id.c_str(), object.c_str(), "org.freedesktop.Application", "ActivateAction",
        g_variant_new("(sava{sv})", action.c_str(), &parameter, &platform), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 60'000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        return take_error(error);
    }
    g_variant_unref(reply);
    return {};
}

} // namespace parvel::testing
