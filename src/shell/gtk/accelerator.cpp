#include "shell/gtk/accelerator.hpp"

#include <array>
#include <gdk/gdkkeysyms.h>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.hpp"

namespace parvel::shell::gtk {
namespace {

std::optional<unsigned> named_key(const std::string& name) {
    static const std::array<std::pair<std::string_view, unsigned>, 24> names{{
        {"plus", GDK_KEY_plus},
        {"space", GDK_KEY_space},
        {"tab", GDK_KEY_Tab},
        {"backspace", GDK_KEY_BackSpace},
        {"delete", GDK_KEY_Delete},
        {"insert", GDK_KEY_Insert},
        {"return", GDK_KEY_Return},
        {"enter", GDK_KEY_Return},
        {"escape", GDK_KEY_Escape},
        {"esc", GDK_KEY_Escape},
        {"up", GDK_KEY_Up},
        {"down", GDK_KEY_Down},
        {"left", GDK_KEY_Left},
        {"right", GDK_KEY_Right},
        {"home", GDK_KEY_Home},
        {"end", GDK_KEY_End},
        {"pageup", GDK_KEY_Page_Up},
        {"pagedown", GDK_KEY_Page_Down},
        {"numadd", GDK_KEY_KP_Add},
        {"numsub", GDK_KEY_KP_Subtract},
        {"nummult", GDK_KEY_KP_Multiply},
        {"numdiv", GDK_KEY_KP_Divide},
        {"numdec", GDK_KEY_KP_Decimal},
        {"printscreen", GDK_KEY_Print},
    }};
    for (const auto& [n, key] : names) {
        if (n == name) {
            return key;
        }
    }
    // F1 to F24.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (!ascii::is_digit(c)) {
                return std::nullopt;
            }
            n = n * 10 + (c - '0');
        }
        if (name[1] != '0' && n >= 1 && n <= 24) {
            return GDK_KEY_F1 + static_cast<unsigned>(n - 1);
        }
    }
    return std::nullopt;
}

std::optional<unsigned> key_of(std::string_view token) {
    if (token.size() == 1) {
        auto c = static_cast<unsigned char>(token[0]);
        // Printable ASCII: GDK's key values for Latin-1 are the characters' own codes.
        if (c > ' ' && c < 0x7f) {
            return static_cast<unsigned char>(ascii::to_lower(token[0]));
        }
        return std::nullopt;
    }
    return named_key(ascii::to_lower(token));
}

// Applies a modifier name; false when `name` is not one.
bool apply_modifier(const std::string& name, Accelerator& accelerator) {
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control") {
        accelerator.control = true;
    } else if (name == "shift") {
        accelerator.shift = true;
    } else if (name == "alt" || name == "option") {
        accelerator.alt = true;
    } else if (name == "super" || name == "meta" || name == "cmd" || name == "command") {
        accelerator.super = true;
    } else {
        return false;
    }
    return true;
}

} // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    std::vector<std::string_view> tokens;
    // "Ctrl++": the last "+" is the key itself.
    std::string_view rest = text;
    bool plus_key = false;
    if (rest.size() >= 2 && rest.ends_with("++")) {
        plus_key = true;
        rest.remove_suffix(2);
    } else if (rest == "+") {
        plus_key = true;
        rest = {};
    }
    while (!rest.empty()) {
        auto cut = rest.find('+');
        tokens.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(cut + 1);
        if (rest.empty()) {
            return std::nullopt; // a trailing "+" with no key after it
        }
    }
    Accelerator accelerator;
    std::optional<unsigned> key;
    if (plus_key) {
        key = GDK_KEY_plus;
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        auto token = tokens[i];
        if (token.empty()) {
            return std::nullopt;
        }
        bool last = i + 1 == tokens.size() && !plus_key;
        if (!last) {
            if (!apply_modifier(ascii::to_lower(token), accelerator)) {
                return std::nullopt;
            }
            continue;
        }
        key = key_of(token);
        if (!key) {
            return std::nullopt;
        }
    }
    if (!key) {
        return std::nullopt;
    }
    accelerator.key = *key;
    return accelerator;
}

} // namespace parvel::shell::gtk
