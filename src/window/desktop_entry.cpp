/*
 * Builds the text of a desktop entry and judges whether a stored one is still in force. Writing
 * passes through two layers: exec_argument quotes each argument, then exec_value escapes the
 * joined line as a string value. Reading does not undo them; autostart_entry_enabled compares the
 * stored Exec with a freshly built one, so both sides must come from exec_value.
 */
#include "window/desktop_entry.hpp"

#include <optional>

namespace parvel::window {
namespace {

// Any of these forces quotes. '%' is not listed because it is doubled with or without them.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string escape_string_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string exec_argument(std::string_view arg) {
    // An empty argument becomes "" in quotes; unquoted it would vanish from the line.
    const bool quoted = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quoted) {
        out += '"';
    }
    for (char c : arg) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    if (quoted) {
        out += '"';
    }
    return out;
}

// The test for an empty line works as a separator test because exec_argument never returns an
// empty string. Quoting must come before escaping: a$b becomes "a\$b" and is stored as "a\\$b".
std::string exec_value(std::span<const std::string> argv) {
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        line += exec_argument(arg);
    }
    return escape_string_value(line);
}

std::string autostart_entry_text(std::string_view exec, std::string_view name) {
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text += escape_string_value(name);
    text += "\nExec=";
    // Already escaped by exec_value, unlike the name; a second pass would double its backslashes
    // and the entry would no longer match when read back.
    text += exec;
    text += "\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

bool autostart_entry_enabled(std::string_view text, std::string_view exec) {
    bool in_main_group = false;
    std::optional<std::string_view> found_exec;
    bool off = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trim(text.substr(0, end));
        // The last line may lack a line break. npos + 1 wraps to 0, which would remove nothing and
        // loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos) {
            continue;
        }
        auto key = trim(line.substr(0, equals));
        auto value = trim(line.substr(equals + 1));
        if (key == "Exec") {
            // A repeated Exec replaces the earlier one, whereas `off` stays set once any line has
            // switched the entry off.
            found_exec = value;
        } else if (key == "Hidden") {
            off = off || value == "true";
        } else if (key == "X-GNOME-Autostart-enabled") {
            off = off || value == "false";
        }
    }
    // With no Exec found the optional is empty and compares unequal to any value.
    return !off && found_exec == exec;
}

} // namespace parvel::window
