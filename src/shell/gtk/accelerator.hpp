#pragma once

#include <optional>
#include <string_view>

// Accelerator texts of the menu model ("CmdOrCtrl+R") as a GDK key and modifiers, without GTK:
// the rule is tested without a display.
namespace parvel::shell::gtk {

struct Accelerator {
    // A GDK key value; letters are lower case, as GTK matches them.
    unsigned key = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;

    bool operator==(const Accelerator&) const = default;
};

// Modifiers joined by "+" and one key last: "CmdOrCtrl+Shift+Z", "Ctrl+,", "Alt+F4",
// "CmdOrCtrl+Plus" (also "CmdOrCtrl++"). Modifier and key names are case-insensitive. Answers
// nothing for an empty text, an unknown name, a missing key or a key given twice.
[[nodiscard]] std::optional<Accelerator> parse_accelerator(std::string_view text);

} // namespace parvel::shell::gtk
