#include <gtest/gtest.h>

#include "updates/semver.hpp"

namespace parvel::updates {
namespace {

TEST(SemVer, AcceptsValidTextsAndWritesThemBackUnchanged) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        std::vector<std::string> pre, build;
    };
    const Case cases[] = {
        {"0.0.0", 0, 0, 0, {}, {}},
        {"1.2.3", 1, 2, 3, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
        {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
        {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0a.01a", 1, 0, 0, {"0a", "01a"}, {}}, // alphanumeric: leading zeros allowed
        {"1.0.0+001", 1, 0, 0, {}, {"001"}},          // build: leading zeros allowed
        {"1.0.0-rc.1+build.1.-x", 1, 0, 0, {"rc", "1"}, {"build", "1", "-x"}},
        {"1.0.0+a-b", 1, 0, 0, {}, {"a-b"}},
    };
    for (const auto& c : cases) {
        auto v = SemVer::parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
        EXPECT_EQ(v->to_string(), c.text);
    }
}

TEST(SemVer, RefusesMalformedTexts) {
    const char* cases[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-a..b",
        "1.2.3-01",
        "1.2.3-a.00",
        "1.2.3+a..b",
        "1.2.3-a_b",
        "1.2.3+é",
        " 1.2.3",
        "1.2.3 ",
        "v1.2.3",
        "1.2.x",
        "-1.2.3",
        "1..3",
        "1.2.3-+b",
        "18446744073709551616.0.0",
        "1.2.3-a+b+c",
        ".1.2.3",
    };
    for (const char* text : cases) {
        auto v = SemVer::parse(text);
        if (v) {
            ADD_FAILURE() << '"' << text << "\" parsed as " << v->to_string();
        } else {
            EXPECT_FALSE(v.error().empty()) << text;
        }
    }
}

TEST(SemVer, PrecedenceFollowsNumbersThenPreReleaseIdentifiers) {
    // Ascending; every earlier entry is below every later one.
    const char* ascending[] = {
        "0.9.99",     "1.0.0-0",      "1.0.0-1",       "1.0.0-2",
        "1.0.0-10",   "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",      "1.0.1",        "1.1.0",         "1.10.0",
        "2.0.0-rc.1", "2.0.0",        "10.0.0",
    };
    constexpr auto n = std::size(ascending);
    for (std::size_t i = 0; i < n; ++i) {
        auto a = SemVer::parse(ascending[i]);
        ASSERT_TRUE(a) << ascending[i];
        EXPECT_EQ(precedence(*a, *a), std::strong_ordering::equal) << ascending[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            auto b = SemVer::parse(ascending[j]);
            ASSERT_TRUE(b) << ascending[j];
            EXPECT_EQ(precedence(*a, *b), std::strong_ordering::less)
                << ascending[i] << " < " << ascending[j];
            EXPECT_EQ(precedence(*b, *a), std::strong_ordering::greater)
                << ascending[j] << " > " << ascending[i];
        }
    }
}

TEST(SemVer, NumericPreReleaseIdentifiersCompareBeyondSixtyFourBits) {
    auto small = SemVer::parse("1.0.0-18446744073709551616");
    auto big = SemVer::parse("1.0.0-99999999999999999999");
    ASSERT_TRUE(small && big);
    EXPECT_EQ(precedence(*small, *big), std::strong_ordering::less);
}

TEST(SemVer, BuildMetadataIsIgnoredForOrderButNotForEquality) {
    struct Case {
        const char* a;
        const char* b;
        bool same_precedence;
        bool equal;
    };
    const Case cases[] = {
        {"1.0.0+a", "1.0.0+b", true, false},          {"1.0.0+a", "1.0.0", true, false},
        {"1.0.0-rc.1+x", "1.0.0-rc.1+x", true, true}, {"1.0.0+x.y", "1.0.0+x.y", true, true},
        {"1.0.0+x.y", "1.0.0+x", true, false},        {"1.0.0-rc.1", "1.0.0-rc.1+x", true, false},
        {"1.0.0-rc.1", "1.0.0", false, false},        {"1.0.0", "1.0.0", true, true},
    };
    for (const auto& c : cases) {
        auto a = SemVer::parse(c.a);
        auto b = SemVer::parse(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(precedence(*a, *b) == std::strong_ordering::equal, c.same_precedence)
            << c.a << " vs " << c.b;
        EXPECT_EQ(*a == *b, c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(*b == *a, c.equal) << c.b << " vs " << c.a;
    }
}

TEST(SemVer, LeadingVCharactersAreRemoved) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"v2.0.0", "2.0.0"}, {"vv2.0.0", "2.0.0"},     {"2.0.0", "2.0.0"}, {"V2.0.0", "V2.0.0"},
        {"v", ""},           {"2.0.0-v1", "2.0.0-v1"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_leading_v(c.text), c.stripped) << c.text;
}

} // namespace
} // namespace parvel::updates
