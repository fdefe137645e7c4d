#include "shell/gtk/accelerator.hpp"

#include <array>
#include <gdk/gdkkeysyms.h>
#include <string>
#include <utility>

#include "core/ascii.hpp"
#include "shell/accelerator_text.hpp"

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

} // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    const auto parts = split_accelerator(text);
    if (!parts) {
        return std::nullopt;
    }
    const auto key = parts->key == "+" ? std::optional<unsigned>(GDK_KEY_plus) : key_of(parts->key);
    if (!key) {
        return std::nullopt;
    }
    return Accelerator{.key = *key,
                       .control = parts->control,
                       .shift = parts->shift,
                       .alt = parts->alt,
                       .super = parts->super};
}

std::optional<Accelerator>
choose_accelerator(std::span<const std::optional<Accelerator>> by_group, std::size_t active,
                   const std::function<bool(const Accelerator&)>& bound) {
    if (active < by_group.size() && by_group[active] && bound(*by_group[active])) {
        return by_group[active];
    }
    for (std::size_t group = 0; group < by_group.size(); ++group) {
        const auto& reading = by_group[group];
        if (group == active || !reading || !(reading->control || reading->alt || reading->super)) {
            continue;
        }
        if (bound(*reading)) {
            return reading;
        }
    }
    return std::nullopt;
}

} // namespace parvel::shell::gtk
