// UTF-8 to UTF-16 for the wide strings of Windows calls, and back.
#include <gtest/gtest.h>

#include "core/utf8.hpp"

namespace parvel::utf8 {
namespace {

TEST(Utf16, EncodesEveryPlaneAndReplacesInvalidBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"ascii", "https://example.com/", u"https://example.com/"},
        {"two and three bytes", "\xD0\x9F\xE2\x80\x99", u"\u041F\u2019"},
        {"outside the basic plane", "a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},
        {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"a sequence cut short", "a\xE2\x80", u"a\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf16_lossy(c.bytes), c.units);
        EXPECT_EQ(to_wide(c.bytes), std::wstring(c.units.begin(), c.units.end()));
    }
    // Valid text survives the way there and back.
    const std::string text = "Parvel \xD0\xBE\xD1\x81\xD1\x82\xD0\xB0\xD1\x91\xD1\x82\xD1\x81\xD1"
                             "\x8F \xF0\x9F\x98\x80";
    EXPECT_EQ(from_utf16_lossy(to_utf16_lossy(text)), text);
}

} // namespace
} // namespace parvel::utf8
