#pragma once

#include <functional>
#include <string_view>

#include "app/run.hpp"

namespace parvel {

// Options that make a run carry commands only test builds have, admitted by the build's own
// capability extended with their permissions:
//   test_echo    raw body + "x-id"  -> the same bytes
//   test_sink    raw body + "x-id"  -> the number of bytes received
//   test_source  {size}             -> that many bytes
//   test_unsaved {}                 -> the unsaved flag
//   test_menu_bar {}                -> the window's menu bar as the GUI toolkit shows it
//   test_menu_activate {id}         -> chooses the menu bar item `id` as a click would; false
//                                      when there is none
//   test_inspector {}               -> whether the web inspector is open
// The menu bar commands reach the real shell through `menus`; they run on the main thread.
struct TestMenus {
    std::function<Json()> describe;
    std::function<bool(std::string_view id)> activate;
    std::function<bool()> inspector_open;
};
void add_test_commands(RunOptions& options, TestMenus menus);

} // namespace parvel
