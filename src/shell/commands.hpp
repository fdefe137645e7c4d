#pragma once

#include "bridge/command_table.hpp"
#include "shell/shell.hpp"

namespace parvel::shell {

// The shell's own commands ("plugin:event|listen", ...): the table checks them like any other,
// then the shell carries them out.
void register_commands(bridge::CommandTable& table, Shell& shell);

} // namespace parvel::shell
