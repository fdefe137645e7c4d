#include "shell/console_line.hpp"

#include <array>
#include <cstdio>

namespace parvel::shell {

std::string console_line(std::string_view level, std::string_view text) {
    constexpr std::array<std::string_view, 5> levels{"log", "info", "warn", "error", "debug"};
    std::string_view shown = "log";
    for (auto known : levels) {
        if (level == known) {
            shown = known;
        }
    }
    std::string line = "console ";
    line += shown;
    line += ": ";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (c == '\\') {
            line += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
            line += escaped.data();
        } else {
            line += c; // UTF-8 passes as it is
        }
    }
    return line;
}

} // namespace parvel::shell
