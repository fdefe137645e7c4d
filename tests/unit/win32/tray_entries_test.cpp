#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/rules/tray_entries.hpp"

namespace parvel::shell::win32 {
namespace {

using Kind = TrayMenuEntry::Kind;

// An entry as "kind command text flags": "item 1 Show window", "item 0 Undo grey".
std::string describe(const TrayMenuEntry& entry) {
    switch (entry.kind) {
    case Kind::separator:
        return "separator";
    case Kind::close_submenu:
        return "end";
    case Kind::open_submenu:
    case Kind::item:
        break;
    }
    std::string out = entry.kind == Kind::item ? "item " + std::to_string(entry.command) + " "
                                               : std::string("submenu ");
    out += entry.text;
    if (!entry.enabled) {
        out += " grey";
    }
    if (entry.checked) {
        out += " checked";
    }
    return out;
}

MenuItem disabled(MenuItem item) {
    item.enabled = false;
    return item;
}

struct MenuCase {
    std::string name;
    Menu menu;
    std::vector<std::string> entries;
    std::vector<std::string> ids;
};

void PrintTo(const MenuCase& c, std::ostream* os) {
    *os << c.name;
}

class TrayMenuEntriesTest : public testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuEntriesTest, FlattensInOrder) {
    const TrayMenuEntries out = tray_menu_entries(GetParam().menu);
    std::vector<std::string> described;
    for (const auto& entry : out.entries) {
        described.push_back(describe(entry));
    }
    EXPECT_EQ(described, GetParam().entries);
    EXPECT_EQ(out.ids, GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, TrayMenuEntriesTest,
    testing::Values(
        MenuCase{"empty", {}, {}, {}},
        MenuCase{
            "tray_menu",
            {MenuItem::action("show", "Show window"),
             MenuItem::check("dnd", "Do not disturb", true), MenuItem::separator(),
             MenuItem::action("quit", "Quit")},
            {"item 1 Show window", "item 2 Do not disturb checked", "separator", "item 3 Quit"},
            {"show", "dnd", "quit"}},
        MenuCase{"unchecked_check_item",
                 {MenuItem::check("dnd", "Do not disturb", false)},
                 {"item 1 Do not disturb"},
                 {"dnd"}},
        // Items that report nothing when clicked take no command, and the numbers stay dense.
        MenuCase{"inert_items_have_no_command",
                 {disabled(MenuItem::action("a", "Greyed")), MenuItem::action("", "No id"),
                  MenuItem::of(StandardItem::undo, "Undo"), MenuItem::action("b", "Live"),
                  disabled(MenuItem::check("c", "Greyed check", true))},
                 {"item 0 Greyed grey", "item 0 No id", "item 0 Undo", "item 1 Live",
                  "item 0 Greyed check grey checked"},
                 {"b"}},
        MenuCase{"ampersands_are_doubled",
                 {MenuItem::action("x", "Tom & Jerry && co"), MenuItem::action("y", "&")},
                 {"item 1 Tom && Jerry &&&& co", "item 2 &&"},
                 {"x", "y"}},
        MenuCase{"nested_submenus",
                 {MenuItem::action("top", "Top"),
                  MenuItem::submenu("Language & region",
                                    {MenuItem::check("ru", "Русский", false),
                                     MenuItem::submenu("More", {MenuItem::action("deep", "Deep")}),
                                     MenuItem::check("en", "English", true)}),
                  disabled(MenuItem::submenu("Empty", {})), MenuItem::action("last", "Last")},
                 {"item 1 Top", "submenu Language && region", "item 2 Русский", "submenu More",
                  "item 3 Deep", "end", "item 4 English checked", "end", "submenu Empty grey",
                  "end", "item 5 Last"},
                 {"top", "ru", "deep", "en", "last"}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(TrayMenuEntries, CommandsMapBackToTheirItems) {
    const TrayMenuEntries out =
        tray_menu_entries({MenuItem::action("show", "Show"), MenuItem::separator(),
                           MenuItem::action("quit", "Quit")});
    struct Case {
        std::uint32_t command;
        std::optional<std::string_view> id;
    };
    for (const Case& c : {Case{0, std::nullopt}, Case{1, "show"}, Case{2, "quit"},
                          Case{3, std::nullopt}, Case{0xFFFFFFFF, std::nullopt}}) {
        EXPECT_EQ(out.item_for(c.command), c.id) << "command " << c.command;
    }
}

Image one_row(std::vector<std::uint8_t> rgba) {
    const int width = static_cast<int>(rgba.size() / 4);
    return Image{"test", width, 1, std::move(rgba)};
}

struct PixelCase {
    std::string name;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> bgra;
};

void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << c.name;
}

class PremultipliedBgraTest : public testing::TestWithParam<PixelCase> {};

TEST_P(PremultipliedBgraTest, SwapsAndPremultiplies) {
    auto out = premultiplied_bgra(one_row(GetParam().rgba));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, GetParam().bgra);
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, PremultipliedBgraTest,
    testing::Values(
        PixelCase{"opaque_keeps_colour", {0x0B, 0x68, 0x74, 0xFF}, {0x74, 0x68, 0x0B, 0xFF}},
        PixelCase{"clear_is_all_zero", {0xFF, 0x80, 0x10, 0x00}, {0, 0, 0, 0}},
        // 255 * 128 / 255 = 128; 100 * 128 / 255 = 50.2 -> 50; 1 * 128 / 255 -> 1.
        PixelCase{"half_alpha", {0xFF, 100, 1, 128}, {1, 50, 128, 128}},
        // 2 * 192 / 255 = 1.51 -> 2; 1 * 192 / 255 = 0.75 -> 1; 250 * 192 / 255 = 188.2 -> 188.
        PixelCase{"rounds_to_nearest", {2, 1, 250, 192}, {188, 1, 2, 192}},
        // 1 * 127 / 255 = 0.498 -> 0; 2 * 128 / 255 = 1.004 -> 1.
        PixelCase{"rounding_edges", {1, 2, 0, 127}, {0, 1, 0, 127}},
        PixelCase{"pixels_stay_in_order",
                  {10, 20, 30, 0xFF, 40, 50, 60, 0xFF},
                  {30, 20, 10, 0xFF, 60, 50, 40, 0xFF}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(PremultipliedBgra, RefusesMalformedImages) {
    const std::vector<Image> bad{
        Image{"short", 2, 2, std::vector<std::uint8_t>(15)},
        Image{"long", 2, 2, std::vector<std::uint8_t>(17)},
        Image{"zero_width", 0, 2, {}},
        Image{"negative", -1, -1, std::vector<std::uint8_t>(4)},
        Image{"empty", 0, 0, {}},
    };
    for (const Image& image : bad) {
        auto out = premultiplied_bgra(image);
        ASSERT_FALSE(out) << image.name;
        EXPECT_NE(out.error().find(image.name), std::string::npos) << out.error();
        EXPECT_TRUE(icon_mask_bits(image).empty()) << image.name;
    }
}

// An image of `width` x `height` whose pixel alphas are given row by row as '#' (opaque), '+'
// (partly covered) and '.' (clear).
Image from_alphas(int width, const std::vector<std::string>& rows) {
    Image image{"mask", width, static_cast<int>(rows.size()), {}};
    for (const std::string& row : rows) {
        for (const char c : row) {
            const std::uint8_t alpha = c == '#' ? 0xFF : c == '+' ? 1 : 0;
            image.rgba.insert(image.rgba.end(), {0x11, 0x22, 0x33, alpha});
        }
    }
    return image;
}

struct MaskCase {
    std::string name;
    int width;
    std::vector<std::string> rows;
    std::vector<std::uint8_t> bits;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

class IconMaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(IconMaskTest, SetsBitsOfClearPixels) {
    EXPECT_EQ(icon_mask_bits(from_alphas(GetParam().width, GetParam().rows)), GetParam().bits);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, IconMaskTest,
    testing::Values(
        // Rows are two bytes at least, even for one pixel.
        MaskCase{"one_clear_pixel", 1, {"."}, {0x80, 0x00}},
        MaskCase{"partly_covered_counts_as_shown", 3, {"#+."}, {0x20, 0x00}},
        MaskCase{
            "most_significant_bit_first", 8, {".#######", "#######."}, {0x80, 0x00, 0x01, 0x00}},
        MaskCase{"sixteen_fill_two_bytes", 16, {"........########"}, {0xFF, 0x00}},
        MaskCase{"seventeen_take_four_bytes", 17, {"#...............#"}, {0x7F, 0xFF, 0x00, 0x00}},
        MaskCase{"opaque_has_no_bits", 4, {"####", "####"}, {0, 0, 0, 0}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(IconMask, ThirtyTwoSquareHasFourBytesARow) {
    Image image{"clear", 32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    const auto bits = icon_mask_bits(image);
    EXPECT_EQ(bits, std::vector<std::uint8_t>(32 * 4, 0xFF));
}

} // namespace
} // namespace parvel::shell::win32
