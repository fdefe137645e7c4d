#pragma once

#include <cstdint>
#include <string>

#include <gio/gio.h>

#include "shell/menu.hpp"

// The unread count on the taskbar (dock) entry: the com.canonical.Unity.LauncherEntry signal
// Update(app_uri, properties), which docks and panels match to the desktop file of the app.
namespace parvel::shell::gtk {

inline constexpr const char* launcher_entry_interface = "com.canonical.Unity.LauncherEntry";
inline constexpr const char* launcher_entry_path = "/com/parvel/desktop/LauncherEntry";
// The desktop file id the installer uses.
inline constexpr const char* launcher_app_uri = "application://com.parvel.desktop.desktop";

// The Update signal's parameters (sa{sv}): "count" and "count-visible", the count hidden and 0
// when it is not positive. Floating.
[[nodiscard]] GVariant* launcher_entry_update(std::int64_t count);

// Sends the Update signal for `count` on `bus`.
[[nodiscard]] Status emit_launcher_entry(GDBusConnection* bus, std::int64_t count);

} // namespace parvel::shell::gtk
