/*
 * Shows a count on the application's taskbar icon by broadcasting an Update signal on the session
 * bus.
 */
#include "shell/gtk/launcher_entry.hpp"

#include <algorithm>

namespace parvel::shell::gtk {

GVariant* launcher_entry_update(std::int64_t count) {
    // Zero and negative counts hide the badge and are sent as 0: 5 gives 5 and true, -2 gives 0
    // and false.
    bool visible = count > 0;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "count",
                          g_variant_new_int64(visible ? count : std::int64_t{0}));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(visible));
    return g_variant_new("(sa{sv})", launcher_app_uri, &props);
}

Status emit_launcher_entry(GDBusConnection* bus, std::int64_t count) {
    if (!bus) {
        return std::unexpected("the taskbar badge needs the session bus");
    }
    GError* error = nullptr;
    // The null destination makes it a broadcast, so success does not show that a taskbar received
    // it. The call consumes the floating update.
    if (!g_dbus_connection_emit_signal(bus, nullptr, launcher_entry_path, launcher_entry_interface,
                                       "Update", launcher_entry_update(count), &error)) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return std::unexpected("the taskbar badge is not set: " + text);
    }
    return {};
}

} // namespace parvel::shell::gtk
