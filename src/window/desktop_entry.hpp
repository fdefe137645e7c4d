#pragma once

#include <span>
#include <string>
#include <string_view>

// The XDG autostart entry: a desktop entry file, its Exec line and how it is read back.
namespace parvel::window {

// One argument of an Exec line: kept as is when it needs no quotes, else in double quotes with
// '"', '`', '$' and '\' escaped; '%' doubled either way (it starts a field code).
[[nodiscard]] std::string exec_argument(std::string_view arg);

// The Exec value as written in the file: the quoted arguments joined by spaces, with the escapes
// of a string value ('\' → "\\", line breaks and tabs as "\n", "\r", "\t") applied over it.
[[nodiscard]] std::string exec_value(std::span<const std::string> argv);

// The whole entry for `exec` (an Exec value) named `name`.
[[nodiscard]] std::string autostart_entry_text(std::string_view exec, std::string_view name);

// Whether an entry's text is ours and on: its [Desktop Entry] group has exactly our Exec value,
// and neither Hidden=true nor X-GNOME-Autostart-enabled=false.
[[nodiscard]] bool autostart_entry_enabled(std::string_view text, std::string_view exec);

} // namespace parvel::window
