// The tray icon: a StatusNotifierItem with a dbusmenu menu, on the session bus.

#include "shell/gtk/tray.hpp"

#include <cstdio>
#include <unistd.h>

namespace parvel::shell::gtk {
namespace {

// The interfaces' descriptions, parsed once and kept for the life of the process.
GDBusNodeInfo* parse(const char* xml) {
    // The XML is a constant of the program, so a parse error is a programming mistake and
    // g_assert_no_error ends the process.
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
    g_assert_no_error(error);
    return node;
}

// The node owns the interface description that is returned. It is held in a static and not
// released, so the pointer stays valid for later registrations.
GDBusInterfaceInfo* item_info() {
    static GDBusNodeInfo* node = parse(status_notifier_item_xml);
    return node->interfaces[0];
}

GDBusInterfaceInfo* menu_info() {
    static GDBusNodeInfo* node = parse(dbus_menu_xml);
    return node->interfaces[0];
}

constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";

// An answer that arrives after the tray is gone carries "cancelled" and must not touch it.
bool cancelled(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Takes over the error and frees it. The pointer is passed by value, so the caller's own copy is
// left dangling and must be reset before it is used again.
void report(const char* what, GError* error) {
    std::fprintf(stderr, "%s: %s\n", what, error ? error->message : "unknown error");
    g_clear_error(&error);
}

} // namespace

// The tooltip text serves as the title as well. The menu is filled before the test for a bus, so a
// tray without one still has its state. The objects are exported before the name is requested, so
// that whoever sees the name finds them in place.
GtkTray::GtkTray(GDBusConnection* bus, const TrayOptions& options, Events events)
    : bus_(GObjectPtr<GDBusConnection>::share(bus)), state_{options.id, options.tooltip,
                                                            options.tooltip, options.icon},
      events_(std::move(events)), name_(item_bus_name(static_cast<long>(::getpid()), 1)),
      cancel_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    menu_.set(options.menu);
    if (!bus_) {
        return;
    }
    export_objects();
    owner_ = g_bus_own_name_on_connection(bus_.get(), name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                          on_name_acquired, nullptr, this, nullptr);
    // The null member subscribes to all signals of the watcher interface at this path;
    // on_watcher_signal sorts them by name.
    host_signals_ = g_dbus_connection_signal_subscribe(
        bus_.get(), std::string(watcher_name).c_str(), watcher_interface, nullptr,
        std::string(watcher_path).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal,
        this, nullptr);
    // GLib reports the current situation too, so a watcher that was running before the tray was
    // made also leads to on_watcher_appeared.
    watch_ = g_bus_watch_name_on_connection(bus_.get(), std::string(watcher_name).c_str(),
                                            G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                            on_watcher_vanished, this, nullptr);
}

// The callbacks hold a plain pointer to this tray, so calls in flight are cancelled and each
// registration is taken back here. An id of zero means that the step never succeeded, and GLib
// does not accept it for removal.
GtkTray::~GtkTray() {
    g_cancellable_cancel(cancel_.get());
    if (!bus_) {
        return;
    }
    if (watch_) {
        g_bus_unwatch_name(watch_);
    }
    if (host_signals_) {
        g_dbus_connection_signal_unsubscribe(bus_.get(), host_signals_);
    }
    if (owner_) {
        g_bus_unown_name(owner_);
    }
    if (item_object_) {
        g_dbus_connection_unregister_object(bus_.get(), item_object_);
    }
    if (menu_object_) {
        g_dbus_connection_unregister_object(bus_.get(), menu_object_);
    }
}

// The two objects are registered independently: if one fails, its id stays zero, the failure is
// reported and the other is still tried. The null in each vtable is the property setter, as the
// item's properties are declared read-only.
void GtkTray::export_objects() {
    static const GDBusInterfaceVTable item_vtable{on_item_call, on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{on_menu_call, on_menu_property, nullptr, {}};
    GError* error = nullptr;
    item_object_ =
        g_dbus_connection_register_object(bus_.get(), std::string(item_path).c_str(), item_info(),
                                          &item_vtable, this, nullptr, &error);
    if (!item_object_) {
        report("the tray icon is not on the bus", error);
        // report has freed the error, and GLib needs a null location for the next call.
        error = nullptr;
    }
    menu_object_ =
        g_dbus_connection_register_object(bus_.get(), std::string(item_menu_path).c_str(),
                                          menu_info(), &menu_vtable, this, nullptr, &error);
    if (!menu_object_) {
        report("the tray menu is not on the bus", error);
    }
}

void GtkTray::on_item_call(GDBusConnection*, const char*, const char*, const char*,
                           const char* method, GVariant*, GDBusMethodInvocation* invocation,
                           gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    auto call = item_call(method);
    if (!call.known) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    // The reply goes out before the handler runs, so the calling host does not wait for the
    // application. It also consumes the invocation, which must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (call.click && tray->events_.click) {
        tray->events_.click(*call.click);
    }
}

// GDBus expects either a value or a set error, so a null from item_property has to be turned into
// an error here.
GVariant* GtkTray::on_item_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError** error, gpointer self) {
    GVariant* value = item_property(static_cast<GtkTray*>(self)->state_, name);
    if (!value) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    return value;
}

void GtkTray::on_menu_call(GDBusConnection*, const char*, const char*, const char*,
                           const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    // An answer without a reply is a refusal, and unknown_method picks between the two D-Bus error
    // codes. Otherwise the reply is sent first and the chosen items are passed on afterwards, in
    // the order the menu listed them.
    MenuAnswer answer = tray->menu_.call(method, parameters);
    if (!answer.reply) {
        g_dbus_method_invocation_return_error_literal(
            invocation, G_DBUS_ERROR,
            answer.unknown_method ? G_DBUS_ERROR_UNKNOWN_METHOD : G_DBUS_ERROR_INVALID_ARGS,
            answer.error.c_str());
        return;
    }
    g_dbus_method_invocation_return_value(invocation, answer.reply);
    for (const auto& id : answer.chosen) {
        if (tray->events_.chosen) {
            tray->events_.chosen(id);
        }
    }
}

GVariant* GtkTray::on_menu_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError** error, gpointer) {
    GVariant* value = DbusMenu::interface_property(name);
    if (!value) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    return value;
}

// The bus name and the watcher may arrive in either order. Each callback sets its own flag and
// calls try_register, and the later one gets through.
void GtkTray::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    tray->name_acquired_ = true;
    tray->try_register();
}

void GtkTray::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    tray->watcher_present_ = true;
    tray->try_register();
}

// Clearing both flags makes shown() false at once. name_acquired_ stays set, so the next watcher
// to appear triggers a new registration without waiting for the name.
void GtkTray::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    tray->watcher_present_ = false;
    tray->registered_ = false;
    tray->host_ = false;
}

void GtkTray::try_register() {
    if (!name_acquired_ || !watcher_present_) {
        return;
    }
    // The watcher is told the bus name, through which it reaches the exported item. The timeout of
    // -1 is GLib's default, and the null reply type accepts whatever comes back.
    g_dbus_connection_call(bus_.get(), std::string(watcher_name).c_str(),
                           std::string(watcher_path).c_str(), watcher_interface,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(), on_registered, this);
}

void GtkTray::on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    // This test must come before self is used: after a cancel the tray may already be destroyed.
    if (cancelled(error)) {
        g_error_free(error);
        return;
    }
    auto* tray = static_cast<GtkTray*>(self);
    if (!reply) {
        tray->registered_ = false;
        report("the tray icon is not registered", error);
        return;
    }
    g_variant_unref(reply);
    tray->registered_ = true;
    // The watcher's signals tell of changes only, so a host that was there before has to be asked
    // for.
    tray->ask_for_host();
}

// Properties.Get wraps its result in a variant, hence the expected type (v); a reply of another
// shape arrives in on_host_answer as an error.
void GtkTray::ask_for_host() {
    g_dbus_connection_call(
        bus_.get(), std::string(watcher_name).c_str(), std::string(watcher_path).c_str(),
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", watcher_interface, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(), on_host_answer, this);
}

void GtkTray::on_host_answer(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (cancelled(error)) {
        g_error_free(error);
        return;
    }
    auto* tray = static_cast<GtkTray*>(self);
    if (!reply) {
        // A watcher that cannot tell: count the icon as not shown, so the window stays
        // reachable some other way.
        tray->host_ = false;
        g_clear_error(&error);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The type is tested first because g_variant_get_boolean requires a boolean; a property of
    // another type counts as no host. The unpacked value is a reference of its own and is released
    // apart from the reply.
    tray->host_ =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void GtkTray::on_watcher_signal(GDBusConnection*, const char*, const char*, const char*,
                                const char* signal, GVariant*, gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    std::string_view name = signal;
    if (name == "StatusNotifierHostRegistered") {
        // One host is enough, so no question is needed here. The flag may be set before
        // registration is done, as shown() requires both.
        tray->host_ = true;
    } else if (name == "StatusNotifierHostUnregistered" && tray->registered_) {
        // Another host may still be there: ask.
        tray->ask_for_host();
    }
}

// Takes over floating parameters on both paths. Without a bus nothing would consume them, so they
// are sunk and released here. A failed send is reported but not returned, so the setters still
// succeed.
void GtkTray::emit(const char* path, std::string_view interface, const char* signal,
                   GVariant* parameters) {
    if (!bus_) {
        if (parameters) {
            g_variant_unref(g_variant_ref_sink(parameters));
        }
        return;
    }
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, path, std::string(interface).c_str(),
                                       signal, parameters, &error)) {
        report("the tray icon's change is not sent", error);
    }
}

Status GtkTray::set_icon(const Image& icon) {
    // The state changes before the signal goes out: NewIcon carries no data, and hosts answer it
    // by reading IconPixmap again through on_item_property.
    state_.icon = icon;
    emit(std::string(item_path).c_str(), item_interface, "NewIcon");
    return {};
}

Status GtkTray::set_menu(const Menu& menu) {
    menu_.set(menu);
    // The signal names the revision and the parent whose children changed; in dbusmenu 0 is the
    // root, so the whole menu is announced. The revision is read after set, so that it belongs to
    // the new menu.
    emit(std::string(item_menu_path).c_str(), dbus_menu_interface, "LayoutUpdated",
         g_variant_new("(ui)", menu_.revision(), 0));
    return {};
}

Status GtkTray::set_checked(std::string_view id, bool checked) {
    // The menu finds the item's number from its id. An unknown id ends here, before anything is
    // sent.
    auto number = menu_.set_checked(id, checked);
    if (!number) {
        return std::unexpected("the tray menu has no check item " + std::string(id));
    }
    emit(std::string(item_menu_path).c_str(), dbus_menu_interface, "ItemsPropertiesUpdated",
         menu_.check_update(*number));
    return {};
}

} // namespace parvel::shell::gtk
