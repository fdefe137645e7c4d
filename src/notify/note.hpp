#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.hpp"

namespace parvel::notify {

// What the web client asks to show: the `note` argument of notify_show.
struct Note {
    std::string id;
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> path;
    bool silent = false;
};

// The argument's schema: the command table refuses a note without id or title, with a member
// of the wrong type or with a member given twice before the handler runs.
[[nodiscard]] bridge::ArgSpec note_arg();

// The note of an argument that passed `note_arg()`.
[[nodiscard]] Note note_from_json(const Json& value);

// Where a click on the notification leads: parvel://notification?path=<path, form-urlencoded>,
// with "/" for a note without a path.
[[nodiscard]] std::string launch_uri(const std::optional<std::string>& path);

// The text of a notification's title or body as it is shown: control characters other than tab
// and line feed are dropped (U+0000-U+0008, U+000B-U+001F, U+007F-U+009F), so a carriage return
// goes and a NUL no longer ends the text. Everything else stays as it is.
[[nodiscard]] std::string strip_controls(std::string_view text);

// Text made safe for an XML attribute or element: `strip_controls`, then & < > " ' become
// entities.
[[nodiscard]] std::string escape_xml(std::string_view text);

// The toast document shown for a note, with its launch URI.
[[nodiscard]] std::string toast_document(const Note& note);

// The group every toast of this program belongs to.
inline constexpr std::string_view toast_group = "parvel";

} // namespace parvel::notify
