#pragma once

#include "app/commands.hpp"

namespace parvel {

// The build's command table plus commands that only test builds carry, admitted by the same
// capability extended with their permissions:
//   test_echo    raw body + "x-id"  -> the same bytes
//   test_sink    raw body + "x-id"  -> the number of bytes received
//   test_source  {size}             -> that many bytes
//   test_unsaved {}                 -> the unsaved flag
const CommandTable& test_command_table();

} // namespace parvel
