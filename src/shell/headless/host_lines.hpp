#pragma once

#include <string>

// The headless host's input protocol: one JSON object a line (a call, a page load, a menu item,
// a window event, a launch, a tray click, the clipboard, a navigation, a dialog's answer), read
// into what it asks of the headless shell. A line that asks nothing it understands is refused
// with a line of its own: {"id":…,"err":…} when it carries an id, else {"error":…}.
namespace parvel::shell {

class HeadlessShell;

// Acts on one input line (without its newline). Main thread.
void handle_host_line(HeadlessShell& shell, const std::string& line);
// A line over the bound, of which `head` is the start: refused, with its id when the start holds
// one. Main thread.
void refuse_long_host_line(HeadlessShell& shell, const std::string& head);

} // namespace parvel::shell
