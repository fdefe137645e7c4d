#pragma once

#include <string>

#include <glib.h>

namespace parvel::gio {

// Whether a failed call to a session-bus service failed because the service could not be
// reached (nobody owns its name, it cannot be started, it does not answer, the connection is
// gone) rather than because the service refused the call.
[[nodiscard]] bool service_unreachable(const GError& error);

// The error's message without the "GDBus.Error:<name>: " prefix a remote error carries.
[[nodiscard]] std::string bus_error_text(const GError& error);

} // namespace parvel::gio
