#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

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

TEST(Accelerator, APressIsReadInTheActiveGroupThenInTheOthers) {
    // Cyrillic letters on the keys of "," and "r" in the Russian layout, "." on the key of "/".
    constexpr unsigned key_be = 0x6c2, key_ka = 0x6cb, key_period = 0x2e, key_slash = 0x2f;
    const std::vector<Accelerator> menu{ctrl(key_comma), ctrl(key_r), ctrl(key_equal),
                                        ctrl(key_period)};
    auto bound = [&menu](const Accelerator& a) {
        return std::find(menu.begin(), menu.end(), a) != menu.end();
    };
    auto plain = [](unsigned key) { return Accelerator{.key = key}; };
    struct Case {
        const char* what;
        std::vector<std::optional<Accelerator>> by_group;
        std::size_t active;
        std::optional<Accelerator> chosen;
    };
    const Case cases[] = {
        {"Russian active: the comma key's Latin group",
         {ctrl(key_be), ctrl(key_comma)},
         0,
         ctrl(key_comma)},
        {"Russian second and inactive", {ctrl(key_comma), ctrl(key_be)}, 0, ctrl(key_comma)},
        {"Russian second and active", {ctrl(key_comma), ctrl(key_be)}, 1, ctrl(key_comma)},
        {"a letter", {ctrl(key_ka), ctrl(key_r)}, 0, ctrl(key_r)},
        {"the same key in both", {ctrl(key_equal), ctrl(key_equal)}, 0, ctrl(key_equal)},
        // The slash key gives "." in the active group: bound there, the Latin "/" does not count.
        {"the active group's reading wins",
         {ctrl(key_period), ctrl(key_slash)},
         0,
         ctrl(key_period)},
        {"bound in no group", {ctrl(key_ka), ctrl(key_z)}, 0, std::nullopt},
        {"a group without a reading", {std::nullopt, ctrl(key_comma)}, 0, ctrl(key_comma)},
        {"an active group past the readings", {ctrl(key_comma)}, 3, ctrl(key_comma)},
        {"no reading at all", {}, 0, std::nullopt},
        // Typing: a press without Ctrl, Alt or Super never reads another group, even when that
        // would be bound.
        {"typing", {plain(key_be), plain(key_comma)}, 0, std::nullopt},
        {"typing with Shift",
         {Accelerator{.key = key_be, .shift = true}, Accelerator{.key = key_comma, .shift = true}},
         0,
         std::nullopt},
    };
    const std::vector<Accelerator> typed{plain(key_comma),
                                         Accelerator{.key = key_comma, .shift = true}};
    auto typed_bound = [&](const Accelerator& a) {
        return bound(a) || std::find(typed.begin(), typed.end(), a) != typed.end();
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_accelerator(c.by_group, c.active, typed_bound), c.chosen) << c.what;
    }
}

} // namespace
} // namespace parvel::shell::gtk
