#include "shell/gtk/activation.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace parvel::shell::gtk {

std::optional<std::string> launch_activation_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* token = g_getenv(name);
        if (token && *token) {
            return std::string(token);
        }
    }
    return std::nullopt;
}

void use_activation_token(const std::string& token) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return;
    }
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        // Sent with xdg_activation_v1.activate by the next gtk_window_present.
        gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    }
#endif
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        // Its "_TIME" part becomes the user time gtk_window_present activates the window with.
        gdk_x11_display_set_startup_notification_id(display, token.c_str());
    }
#endif
}

void finish_activation(const std::string& token) {
    if (GdkDisplay* display = gdk_display_get_default()) {
        gdk_display_notify_startup_complete(display, token.c_str());
    }
}

} // namespace parvel::shell::gtk
