#pragma once

#include "app/run.hpp"

namespace parvel {

// Options that make a run carry commands only test builds have, admitted by the build's own
// capability extended with their permissions:
//   test_echo    raw body + "x-id"  -> the same bytes
//   test_sink    raw body + "x-id"  -> the number of bytes received
//   test_source  {size}             -> that many bytes
//   test_unsaved {}                 -> the unsaved flag
void add_test_commands(RunOptions& options);

} // namespace parvel
