#pragma once

#include "bridge/command_table.hpp"
#include "window/state.hpp"

namespace parvel::window {

// set_unsaved, desktop_state, set_do_not_disturb, set_language, set_badge, clipboard_read,
// clipboard_write and zoom.
void register_commands(bridge::CommandTable& table, const Context& c);

} // namespace parvel::window
