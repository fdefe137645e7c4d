#pragma once

#include <glib.h>

#include "secure/errors.hpp"

namespace parvel::secure {

// The store error of a failed libsecret call. Reaching the service (getting a session with it)
// failing, a service that is gone or does not answer, and a locked collection or item make the
// store unreachable; anything else is a failure of the task. The text is GLib's message without
// the remote D-Bus error name.
[[nodiscard]] StoreError store_error(const GError& error, bool connecting);

} // namespace parvel::secure
