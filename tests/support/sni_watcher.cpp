#include "support/sni_watcher.hpp"

namespace parvel::test {
namespace {

const char* const watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

GDBusInterfaceInfo* watcher_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    return node->interfaces[0];
}

} // namespace

SniWatcher::SniWatcher(GDBusConnection* bus, bool host) : bus_(bus), host_(host) {
    static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", watcher_info(),
                                                &vtable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher",
                                          G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, on_lost, this,
                                          nullptr);
}

SniWatcher::~SniWatcher() {
    g_bus_unown_name(owner_);
    if (object_) {
        g_dbus_connection_unregister_object(bus_, object_);
    }
}

void SniWatcher::on_acquired(GDBusConnection*, const char*, gpointer self) {
    auto* watcher = static_cast<SniWatcher*>(self);
    watcher->owned_ = true;
    if (watcher->on_owned) {
        watcher->on_owned();
    }
}

void SniWatcher::on_lost(GDBusConnection*, const char*, gpointer self) {
    static_cast<SniWatcher*>(self)->owned_ = false;
}

void SniWatcher::on_call(GDBusConnection* bus, const char* sender, const char*, const char*,
                         const char* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<SniWatcher*>(self);
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::string_view(method) != "RegisterStatusNotifierItem") {
        return;
    }
    Registration registration{service, sender ? sender : ""};
    watcher->registered_.push_back(registration);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", service), nullptr);
    if (watcher->on_registered) {
        watcher->on_registered(registration);
    }
}

GVariant* SniWatcher::on_property(GDBusConnection*, const char*, const char*, const char*,
                                  const char* name, GError** error, gpointer self) {
    auto* watcher = static_cast<SniWatcher*>(self);
    std::string_view property = name;
    if (property == "IsStatusNotifierHostRegistered") {
        return g_variant_new_boolean(watcher->host_);
    }
    if (property == "ProtocolVersion") {
        return g_variant_new_int32(0);
    }
    if (property == "RegisteredStatusNotifierItems") {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& r : watcher->registered_) {
            g_variant_builder_add(&items, "s", r.service.c_str());
        }
        return g_variant_builder_end(&items);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

} // namespace parvel::test
