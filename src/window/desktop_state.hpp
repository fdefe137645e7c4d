#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "window/autostart.hpp"
#include "window/state.hpp"

namespace parvel::window {

// The computer's name as reported: invalid UTF-8 replaced, white space trimmed, at most 64
// code points, "Desktop" when nothing is left.
std::string normalize_device_name(std::string_view raw);

// The computer's host name from the operating system (raw bytes; empty when the query fails).
std::string system_host_name();

// Stores do-not-disturb and announces it (on every call, changed or not).
void set_do_not_disturb(const Context& c, bool on);

// Shows the unread count: the tray's mark gets its dot, the taskbar entry the count. Only the
// taskbar's refusal is an error.
[[nodiscard]] Status set_badge(const Context& c, std::int64_t count);

// The `DesktopState` record, keys in their fixed order;
// `autostart` is false when the query fails.
Json desktop_state(const Context& c, const Autostart& autostart);

} // namespace parvel::window
