#pragma once

#include <optional>
#include <string>

// The leave to take the keyboard focus that a launcher gives the program it starts: a Wayland
// activation token (XDG_ACTIVATION_TOKEN) or an X11 startup id (DESKTOP_STARTUP_ID). A later
// launch hands its own to the running instance, whose window then comes to the front with it;
// without one, compositors that prevent focus stealing leave the window behind.
namespace parvel::shell::gtk {

// This process's token from its environment; nothing when the launcher gave none.
[[nodiscard]] std::optional<std::string> launch_activation_token();

// Makes `token` the one the next presenting of a window on the default display uses. Main
// thread, after GTK is initialized.
void use_activation_token(const std::string& token);

// Tells the launcher that the launch behind `token` is done (ends its busy cursor on X11).
void finish_activation(const std::string& token);

} // namespace parvel::shell::gtk
