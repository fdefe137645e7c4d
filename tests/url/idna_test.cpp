// Punycode and the corrections we make around libidn2 (see src/url/idna.cpp).

#include <gtest/gtest.h>

#include "url/idna.hpp"
#include "url/url.hpp"

namespace {

using parvel::url::detail::punycode_decode;
using parvel::url::detail::punycode_encode;
using parvel::url::detail::utf32_to_utf8;
using parvel::url::detail::utf8_to_utf32;

TEST(Punycode, Rfc3492Samples) {
    const struct {
        std::u32string_view unicode;
        std::string_view encoded;
    } cases[] = {
        // (A) Arabic (Egyptian)
        {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631"
         U"\u0628\u064A\u061F",
         "egbpdaj6bu4bxfgehfvwxn"},
        // (B) Chinese (simplified)
        {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        // (L) 3<nen>B<gumi><kinpachi><sensei>: basic code points inside the string
        {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
        // (S) -> $1.00 <-: basic only, delimiter kept
        {U"-> $1.00 <-", "-> $1.00 <--"},
        {U"b\u00FCcher", "bcher-kva"},
    };
    for (const auto& c : cases) {
        auto encoded = punycode_encode(c.unicode);
        ASSERT_TRUE(encoded) << c.encoded;
        EXPECT_EQ(*encoded, c.encoded);
        auto decoded = punycode_decode(c.encoded);
        ASSERT_TRUE(decoded) << c.encoded;
        EXPECT_EQ(*decoded, c.unicode) << c.encoded;
    }
}

TEST(Punycode, MalformedInputIsRefused) {
    for (std::string_view bad : {
             "a\xC3\xA9-xyz", // non-ASCII before the delimiter
             "ab-c!d",        // not a base-36 digit
             "99999999999",   // overflows 32 bits
             "zzzzzzzzzzzzzz",
             "abc-9", // ends inside a number
             "ib9b",  // decodes to the surrogate code point U+D800
         }) {
        EXPECT_FALSE(punycode_decode(bad)) << bad;
    }
}

TEST(Utf, Utf8AndUtf32RoundTrip) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const auto wide = utf8_to_utf32(text);
    EXPECT_EQ(wide, (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(utf32_to_utf8(wide), text);
}

std::string hostname_of(std::string_view host) {
    auto u = parvel::url::parse("https://" + std::string(host) + "/");
    return u ? u->hostname() : "<failure: " + u.error() + ">";
}

// libidn2 insists on CheckHyphens and on IDNA2008's DISALLOWED list; the URL parser wants
// neither, while every other check must survive the way around them.
TEST(Idna, LibidnStrictnessIsLiftedButOtherChecksRemain) {
    const struct {
        std::string_view host;
        std::string_view hostname;
    } cases[] = {
        {"ab--\xC3\xBC", "xn--ab---3ra"},            // hyphens in positions 3 and 4
        {"-\xC3\xBC-", "xn-----xka"},                // leading and trailing hyphen
        {"\xE2\x99\xA5.example", "xn--g6h.example"}, // U+2665: UTS #46 valid
        {"I\xE2\x99\xA5NY-", "xn--iny--5u3b"},       // both at once, upper case mapped
        {"\xC3\x9F-x", "xn---x-fia"},                // deviation kept (non-transitional)
        {"\xE1\xBA\x9E.de", "xn--zca.de"},           // U+1E9E maps to U+00DF
        {"a\xE3\x80\x82"
         "b\xEF\xBC\x8E"
         "c",
         "a.b.c"},                                          // ideographic and fullwidth stops
        {"\xEF\xBC\xA1\xEF\xBC\x8D\xC3\xBC", "xn--a--yka"}, // fullwidth A and hyphen-minus
        // still refused:
        {"a\xE2\x80\x8D-", "<failure: invalid international domain name>"}, // ZWJ context
        {"\xD7\x90-", "<failure: invalid international domain name>"},      // Bidi rule
        {"-\xD7\x90", "<failure: invalid international domain name>"},      // Bidi rule
        {"\xCC\x81x-", "<failure: invalid international domain name>"},     // leading mark
        {"\xEF\xBF\xBD-", "<failure: invalid international domain name>"},  // U+FFFD
        {"xn--zca.\xC3\xA9", "xn--zca.xn--9ca"},
        {"xn--ZCA.\xC3\xA9", "xn--zca.xn--9ca"},
        {"xn--ss-.\xC3\xA9", "<failure: invalid international domain name>"}, // decodes to ASCII
        {"xn--.\xC3\xA9", "<failure: invalid international domain name>"},    // decodes to nothing
        {"xn--SS-kfa.\xC3\xA9", "<failure: invalid international domain name>"}, // not canonical
        {"xn--\xC3\xA9", "<failure: invalid international domain name>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostname_of(c.host), c.hostname) << c.host;
}

TEST(Idna, AsciiDomainsAreOnlyLowerCased) {
    // The ASCII fast path: "xn--" labels are not checked and nothing else is mapped.
    EXPECT_EQ(hostname_of("XN--A.Example"), "xn--a.example");
    EXPECT_EQ(hostname_of("a--b.-c-.xn--"), "a--b.-c-.xn--");
    EXPECT_EQ(hostname_of("under_score.example"), "under_score.example");
}

TEST(Idna, LongLabelsWithAsciiAreEncoded) {
    // libidn2 refuses labels over 63 bytes; the URL parser does not verify DNS lengths.
    const std::string ascii(70, 'a');
    const std::string host = ascii + "\xC3\xBC";
    const std::string got = hostname_of(host);
    ASSERT_EQ(got.rfind("xn--", 0), 0u) << got;
    auto decoded = punycode_decode(std::string_view(got).substr(4));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(utf32_to_utf8(*decoded), host);
    EXPECT_EQ(hostname_of(got + ".example"), got + ".example");
}

TEST(Idna, HugeLabelsAreRefusedInsteadOfCodedInQuadraticTime) {
    std::string wide;
    for (int i = 0; i < 5000; ++i)
        wide += "\xC3\xBC";
    EXPECT_EQ(hostname_of(wide), "<failure: invalid international domain name>");
    EXPECT_EQ(hostname_of(std::string(200000, 'a') + "\xC3\xBC"),
              "<failure: invalid international domain name>");
    EXPECT_FALSE(punycode_decode(std::string(5000, 'a')));
}

} // namespace
