#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace parvel {
namespace {

// `depth` arrays one inside the other.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 1; i < depth; ++i) {
        text += "{\"a\":";
    }
    return text + "{}" + std::string(depth - 1, '}');
}

TEST(TrackedJson, RefusesNestingBeyondTheCapBeforeBuildingIt) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const std::string too_deep = "nested deeper than " + std::to_string(max_json_depth) + " levels";
    const Case cases[] = {
        {"arrays at the cap", nested_arrays(max_json_depth), true},
        {"objects at the cap", nested_objects(max_json_depth), true},
        {"arrays one past the cap", nested_arrays(max_json_depth + 1), false},
        {"objects one past the cap", nested_objects(max_json_depth + 1), false},
        {"2.5k arrays", nested_arrays(2'500), false},
        {"10k arrays", nested_arrays(10'000), false},
        {"40k arrays", nested_arrays(40'000), false},
        // 120 KB: deep arrays, then a sibling member (this shape overflowed the stack).
        {"60k arrays and a sibling", "{\"a\":" + nested_arrays(60'000) + ",\"b\":1}", false},
        // Unclosed: refused for its depth, not read to the end.
        {"60k unclosed arrays", std::string(60'000, '['), false},
    };
    for (const auto& c : cases) {
        auto doc = parse_tracked(c.text);
        EXPECT_EQ(doc.has_value(), c.accepted) << c.name;
        if (!c.accepted && !doc) {
            EXPECT_EQ(doc.error(), too_deep) << c.name;
        }
    }
}

TEST(TrackedJson, WideObjectsFindRepeatsAmongManyMembers) {
    // Past a few members repeated names are found through an index; the repeat of the first
    // member comes after the index is built, the repeat of the last while it is kept up to date.
    std::string text = "{";
    constexpr std::size_t members = 20'000;
    for (std::size_t i = 0; i < members; ++i) {
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    text += "\"k0\":-1,\"k19999\":{\"x\":1,\"x\":2},\"new\":true}";
    auto doc = parse_tracked(text);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->value.size(), members + 1);
    EXPECT_EQ(doc->value["k0"], -1);
    EXPECT_EQ(doc->value.begin().key(), "k0");
    EXPECT_EQ(doc->value["k19999"], (Json{{"x", 2}}));
    EXPECT_EQ(doc->repeated.pointers(), (std::vector<std::string>{"", "/k19999"}));

    auto distinct = parse_tracked(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,
        "j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":17,"r":18})");
    ASSERT_TRUE(distinct);
    EXPECT_TRUE(distinct->repeated.empty());
}

TEST(TrackedJson, RepeatsAreFoundByPathAtAnyDepthAndInArrays) {
    auto doc = parse_tracked(R"({"list": [{"a": 1}, {"a": 1, "a": 2}], "x": {"y": {"z": 1, "z": 1}},
                                 "x": {"w": 1}})");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->repeats_within("/list"));
    EXPECT_TRUE(doc->repeated.at("/list/1"));
    EXPECT_FALSE(doc->repeats_within("/list/0"));
    // The replaced value of "x" still counts: the document is refused either way.
    EXPECT_TRUE(doc->repeats_within("/x"));
    EXPECT_TRUE(doc->repeated.at(""));
    EXPECT_EQ(doc->at("/list").repeated.pointers(), std::vector<std::string>{"/1"});
    EXPECT_TRUE(doc->at("/list/0").repeated.empty());
}

TEST(TrackedJson, OnlyWhiteSpaceMayFollowTheValue) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"the value alone", R"({"zoom": 1.25})", true},
        {"white space of all four kinds after it", "{\"zoom\": 1.25} \t\r\n", true},
        {"a NUL escaped inside a string", R"({"a": "x\u0000y"})", true},
        {"a NUL, then text", "{\"zoom\": 1.25}\0 this is not JSON"s, false},
        {"a NUL alone after it", "{\"zoom\": 1.25}\0"s, false},
        {"white space, then a NUL", "{\"zoom\": 1.25}\n\0"s, false},
        {"a NUL after a scalar", "1\0"s, false},
        {"a raw NUL inside a string", "{\"a\": \"x\0y\"}"s, false},
        {"a NUL before the value", "\0{}"s, false},
        {"a second value", "{} {}", false},
        {"a stray letter", "{}x", false},
        {"a form feed, which is not JSON white space", "{}\f", false},
    };
    for (const auto& c : cases) {
        auto doc = parse_tracked(c.text);
        EXPECT_EQ(doc.has_value(), c.accepted) << c.name;
    }
    // An escaped NUL reads back whole.
    auto escaped = parse_tracked(R"({"a": "x\u0000y"})");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->value["a"].get<std::string>(), "x\0y"s);
}

} // namespace
} // namespace parvel
