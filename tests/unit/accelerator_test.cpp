#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/gtk/accelerator.hpp"

namespace parvel::shell::gtk {
namespace {

// GDK key values of the keys below (X keysyms).
constexpr unsigned key_comma = 0x2c, key_equal = 0x3d, key_minus = 0x2d, key_0 = 0x30, key_r = 0x72,
                   key_z = 0x7a, key_plus = 0x2b, key_f4 = 0xffc1, key_f12 = 0xffc9,
                   key_delete = 0xffff, key_page_up = 0xff55;

Accelerator ctrl(unsigned key) {
    return {.key = key, .control = true};
}

TEST(Accelerator, MenuTextsParseToGdkKeysAndModifiers) {
    struct Case {
        std::string_view text;
        std::optional<Accelerator> accelerator;
    };
    const Case cases[] = {
        // The menu bar's own.
        {"CmdOrCtrl+,", ctrl(key_comma)},
        {"CmdOrCtrl+R", ctrl(key_r)},
        {"CmdOrCtrl+=", ctrl(key_equal)},
        {"CmdOrCtrl+-", ctrl(key_minus)},
        {"CmdOrCtrl+0", ctrl(key_0)},
        // Letters as GTK matches them, modifier names in any case and order.
        {"cmdorctrl+r", ctrl(key_r)},
        {"Shift+CommandOrControl+Z", Accelerator{.key = key_z, .control = true, .shift = true}},
        {"Ctrl+Alt+Delete", Accelerator{.key = key_delete, .control = true, .alt = true}},
        {"Super+PageUp", Accelerator{.key = key_page_up, .super = true}},
        {"Alt+F4", Accelerator{.key = key_f4, .alt = true}},
        {"F12", Accelerator{.key = key_f12}},
        {"Control+Plus", ctrl(key_plus)},
        {"Ctrl++", ctrl(key_plus)},
        {"+", Accelerator{.key = key_plus}},
        // Not accelerators.
        {"", std::nullopt},
        {"CmdOrCtrl", std::nullopt},
        {"CmdOrCtrl+", std::nullopt},
        {"Ctrl+Shift", std::nullopt},
        {"+R", std::nullopt},
        {"Ctrl++R", std::nullopt},
        {"Hyper+R", std::nullopt},
        {"Ctrl+R+T", std::nullopt},
        {"Ctrl+RR", std::nullopt},
        {"Ctrl+F0", std::nullopt},
        {"Ctrl+F25", std::nullopt},
        {"Ctrl+F01", std::nullopt},
        {"Ctrl+ ", std::nullopt},
        {"Ctrl+\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_accelerator(c.text), c.accelerator) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace parvel::shell::gtk
