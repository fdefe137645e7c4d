// ASCII character classes and case rules shared by the URL parser, both network bridges, the
// command arguments and the settings.

#include <string_view>

#include <gtest/gtest.h>

#include "core/ascii.hpp"

namespace {

namespace ascii = parvel::ascii;

// Every byte value once, so that the classes are checked at their edges and for bytes of
// multi-byte UTF-8 sequences (which a sign-extended char would otherwise let through).
TEST(Ascii, CharacterClassesOverEveryByte) {
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        SCOPED_TRACE(i);
        const bool upper = i >= 'A' && i <= 'Z';
        const bool lower = i >= 'a' && i <= 'z';
        const bool digit = i >= '0' && i <= '9';
        EXPECT_EQ(ascii::is_upper(c), upper);
        EXPECT_EQ(ascii::is_alpha(c), upper || lower);
        EXPECT_EQ(ascii::is_digit(c), digit);
        EXPECT_EQ(ascii::to_lower(c), upper ? static_cast<char>(i + ('a' - 'A')) : c);
        EXPECT_EQ(ascii::is_visible_or_tab(c), i == '\t' || (i >= 0x20 && i <= 0x7E));
        const bool hex = digit || (i >= 'a' && i <= 'f') || (i >= 'A' && i <= 'F');
        EXPECT_EQ(ascii::is_hex_digit(c), hex);
        EXPECT_EQ(ascii::hex_value(c) >= 0, hex);
        const bool mark = std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        EXPECT_EQ(ascii::is_token_char(c), upper || lower || digit || mark);
    }
}

TEST(Ascii, HexValues) {
    struct Case {
        char c;
        int value;
    };
    const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                          {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ascii::hex_value(c.c), c.value) << c.c;
    }
}

TEST(Ascii, StringRules) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"x-id", "X-ID", true},
        {"X-Id", "x-iD", true},
        {"", "", true},
        {"x-id", "x-i", false},
        {"x-id", "x_id", false},
        // Only ASCII letters fold: '@' and '`' sit next to 'A' and 'a' but are not letters.
        {"@", "`", false},
        {"[", "{", false},
        {"\xC3\x89", "\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii::iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(ascii::iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_EQ(ascii::to_lower("Content-TYPE: \xC3\x89t\xC3\xA9"),
              "content-type: \xC3\x89t\xC3\xA9");
    EXPECT_TRUE(ascii::istarts_with("RU-ru", "ru"));
    EXPECT_TRUE(ascii::istarts_with("ru", "ru"));
    EXPECT_FALSE(ascii::istarts_with("r", "ru"));
    EXPECT_FALSE(ascii::istarts_with("en-RU", "ru"));

    EXPECT_TRUE(ascii::all_visible_or_tab("a value\twith ~ all"));
    EXPECT_TRUE(ascii::all_visible_or_tab(""));
    EXPECT_FALSE(ascii::all_visible_or_tab("line\r\nbreak"));
    EXPECT_FALSE(ascii::all_visible_or_tab("del\x7f"));
    EXPECT_FALSE(ascii::all_visible_or_tab("caf\xC3\xA9"));
}

TEST(Ascii, Tokens) {
    for (std::string_view ok : {"GET", "get", "M-SEARCH", "X!#$%&'*+.^_`|~1"}) {
        EXPECT_TRUE(ascii::is_token(ok)) << ok;
    }
    for (std::string_view bad : {"", "GE T", "G(T", "G\"T", "G:T", "G\tT", "G\xC3\x89T"}) {
        EXPECT_FALSE(ascii::is_token(bad)) << bad;
    }
}

// The rules are usable where a constant is needed.
static_assert(ascii::iequals("Parvel", "pARVEL") && ascii::hex_value('b') == 11 &&
              ascii::is_token("x-id") && !ascii::is_visible_or_tab('\n'));

} // namespace
