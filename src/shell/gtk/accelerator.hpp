#pragma once

#include <functional>
#include <optional>
#include <span>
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

// The accelerator a key press chooses, given what the pressed key gives in each layout group
// (`by_group[g]`: the key value, letters lower case, and the modifiers the group's level left
// unused; nothing for a group where the key gives none) and the group that is active. The active
// group's reading wins when it is bound; failing that, the first other group's that is: with a
// Russian layout active, the comma key gives a Cyrillic letter, and its Latin group's comma is
// what Ctrl+, means. A press without Ctrl, Alt or Super is typing, and is never read in another
// group. Nothing when no reading is bound.
[[nodiscard]] std::optional<Accelerator>
choose_accelerator(std::span<const std::optional<Accelerator>> by_group, std::size_t active,
                   const std::function<bool(const Accelerator&)>& bound);

} // namespace parvel::shell::gtk
