// The portable side of notifications: the note argument, its tag, launch URI and document,
// the remembered service ids and the settings program of each desktop.
#include <cstdio>

#include <gtest/gtest.h>

#include "bridge/args.hpp"
#include "links/router.hpp"
#include "notify/note.hpp"
#include "notify/settings_command.hpp"
#include "notify/shown_ids.hpp"
#include "notify/siphash.hpp"
#include "url/url.hpp"

namespace parvel::notify {
namespace {

TEST(SipHash13, MatchesPublishedVectors) {
    // SipHash-1-3 with the all-zero key over the bytes 00 01 02 … of each length, computed with
    // the reference implementation (github.com/veorq/SipHash built with one compression and
    // three finalization rounds), as published in OCaml's runtime test suite for its sip13
    // string hash. Lengths around the 8-byte block edges.
    struct Case {
        std::size_t length;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {0, 0xd1fba762150c532cULL},  {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},
        {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL},
        {16, 0x8972188433a5c5b7ULL}, {17, 0x4883c49a2c009c1dULL}, {31, 0x169739443111d49bULL},
        {32, 0x31ef8061c910629bULL}, {37, 0x422a9751192ff266ULL},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.length);
        for (std::size_t i = 0; i < c.length; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i);
        }
        EXPECT_EQ(siphash13({}, bytes), c.hash) << "length " << c.length;
    }
}

TEST(SipHash13, UsesItsKey) {
    // The same message under another key is another hash: the key is mixed in, not ignored.
    std::array<std::uint8_t, 16> key{};
    key[15] = 1;
    std::vector<std::uint8_t> empty;
    EXPECT_NE(siphash13(key, empty), siphash13({}, empty));
}

TEST(NoteTag, IsTheHashOfTheIdAndAMarkerByteInSixteenHexDigits) {
    EXPECT_EQ(note_tag("abc"), "ef09e0f4895a251d");
    // The 0xFF marker is part of the input: the tag is not the bare hash of the id.
    std::vector<std::uint8_t> abc{'a', 'b', 'c'};
    char bare[17];
    std::snprintf(bare, sizeof bare, "%016llx",
                  static_cast<unsigned long long>(siphash13({}, abc)));
    EXPECT_NE(note_tag("abc"), bare);
    for (const char* id : {"", "abc", "chat:42", "\xd0\xb6", "a much longer id than one block"}) {
        auto tag = note_tag(id);
        EXPECT_EQ(tag.size(), 16u) << id;
        EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << tag;
        EXPECT_EQ(tag, note_tag(id));
    }
    EXPECT_NE(note_tag("abc"), note_tag("abd"));
}

TEST(LaunchUri, FormEncodesThePath) {
    struct Case {
        std::optional<std::string> path;
        const char* uri;
    };
    const Case cases[] = {
        {std::nullopt, "parvel://notification?path=%2F"},
        {"/chats/42", "parvel://notification?path=%2Fchats%2F42"},
        {"/projects/7/notifications", "parvel://notification?path=%2Fprojects%2F7%2Fnotifications"},
        {"/a b*-._~", "parvel://notification?path=%2Fa+b*-._%7E"},
        {"/x?y=1&z#f", "parvel://notification?path=%2Fx%3Fy%3D1%26z%23f"},
        {"/\xc3\xbc", "parvel://notification?path=%2F%C3%BC"},
        {"", "parvel://notification?path="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launch_uri(c.path), c.uri) << c.uri;
    }
}

TEST(LaunchUri, TheRouterOpensExactlyThePathItCarries) {
    for (const char* path :
         {"/", "/chats/42", "/a b/+/%41?q=1&path=/x", "/\xc3\xbc/\xe2\x82\xac"}) {
        auto u = url::parse(launch_uri(std::string(path)));
        ASSERT_TRUE(u) << path;
        auto route = links::classify_link(*u);
        EXPECT_EQ(route.kind, links::LinkRoute::opened) << path;
        EXPECT_EQ(route.value, path);
    }
}

// Cleaning is what every notification service gets for the title and body; escaping adds the
// entities for the toast document and for services that read markup.
TEST(NoteText, CleaningDropsControlCharactersAndEscapingThenWritesEntities) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string cleaned;
        std::string escaped;
    };
    const Case cases[] = {
        {"a & b \"c\" 'd' <e>", "a & b \"c\" 'd' <e>",
         "a &amp; b &quot;c&quot; &apos;d&apos; &lt;e&gt;"},
        {"line\r\nnext\ttab", "line\nnext\ttab", "line\nnext\ttab"},
        {"\x01\x08\x0b\x0c\x1f\x7f"s + "x"s + "\0"s, "x", "x"},
        // A NUL inside does not end the text.
        {"A\rB\x02"
         "C\0D\tE"s,
         "ABCD\tE", "ABCD\tE"},
        // U+0085 and U+009F (C1 controls) go; U+00A0 and U+00FF, whose UTF-8 also starts with
        // 0xC2/0xC3, stay.
        {"a\xc2\x85"
         "b\xc2\x9f"
         "c\xc2\xa0"
         "d\xc3\xbf",
         "abc\xc2\xa0"
         "d\xc3\xbf",
         "abc\xc2\xa0"
         "d\xc3\xbf"},
        // A lone 0xC2 at the end is not a control.
        {"a\xc2", "a\xc2", "a\xc2"},
        {"&amp;", "&amp;", "&amp;amp;"},
        {"plain \xe2\x82\xac", "plain \xe2\x82\xac", "plain \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip_controls(c.text), c.cleaned) << c.escaped;
        EXPECT_EQ(escape_xml(c.text), c.escaped) << c.escaped;
    }
}

TEST(ToastDocument, HasOneOrTwoLinesAndSilenceOnlyWhenAsked) {
    const std::string head =
        R"(<toast activationType="protocol" launch="parvel://notification?path=%2Fchats%2F42"><visual><binding template="ToastGeneric">)";
    struct Case {
        Note note;
        std::string document;
    };
    const Case cases[] = {
        {{.id = "1", .title = "Hi", .path = "/chats/42"},
         head + "<text>Hi</text></binding></visual></toast>"},
        {{.id = "1", .title = "Hi", .body = "", .path = "/chats/42"},
         head + "<text>Hi</text><text></text></binding></visual></toast>"},
        {{.id = "1", .title = "Hi", .body = "a<b", .path = "/chats/42", .silent = true},
         head +
             R"(<text>Hi</text><text>a&lt;b</text></binding></visual><audio silent="true"/></toast>)"},
        {{.id = "1", .title = "A & \"B\" 'C' <D>\r\n"},
         R"(<toast activationType="protocol" launch="parvel://notification?path=%2F"><visual><binding template="ToastGeneric"><text>A &amp; &quot;B&quot; &apos;C&apos; &lt;D&gt;)"
         "\n</text></binding></visual></toast>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toast_document(c.note), c.document);
    }
}

TEST(NoteArg, RefusesWhatIsNotANote) {
    const std::vector<bridge::ArgSpec> schema{note_arg()};
    struct Case {
        const char* args;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        {R"({"note": {"id": "a", "title": "t"}})", ""},
        {R"({"note": {"id": "a", "title": "t", "body": null, "path": null, "x": 1}})", ""},
        {R"({"note": {"title": "t"}})", "missing member \"id\""},
        {R"({"note": {"id": "a"}})", "missing member \"title\""},
        {R"({"note": {"id": "a", "title": null}})", "member \"title\": expected"},
        {R"({"note": {"id": 1, "title": "t"}})", "member \"id\": expected"},
        {R"({"note": {"id": "a", "title": "t", "body": 5}})", "member \"body\": expected"},
        {R"({"note": {"id": "a", "title": "t", "path": false}})", "member \"path\": expected"},
        {R"({"note": {"id": "a", "title": "t", "silent": "yes"}})", "member \"silent\": expected"},
        {R"({"note": {"id": "a", "title": "t", "title": "u"}})", "a member is repeated"},
        {R"({"note": "a"})", "expected"},
        {R"({})", "missing argument \"note\""},
    };
    for (const auto& c : cases) {
        auto decoded = bridge::decode_args("notify_show", schema, parse_tracked(c.args).value());
        if (*c.error == '\0') {
            EXPECT_TRUE(decoded) << c.args << ": " << decoded.error();
        } else {
            ASSERT_FALSE(decoded) << c.args;
            EXPECT_NE(decoded.error().find(c.error), std::string::npos) << decoded.error();
            EXPECT_NE(decoded.error().find("notify_show"), std::string::npos) << decoded.error();
        }
    }
}

TEST(NoteArg, ReadsEveryMemberAndItsDefault) {
    const std::vector<bridge::ArgSpec> schema{note_arg()};
    auto full = bridge::decode_args(
        "notify_show", schema,
        parse_tracked(R"({"note": {"id": "a", "title": "t", "body": "b", "path": "/p",
                                   "silent": true}})")
            .value());
    ASSERT_TRUE(full);
    Note n = note_from_json(full->json("note"));
    EXPECT_EQ(n.id, "a");
    EXPECT_EQ(n.title, "t");
    EXPECT_EQ(n.body, "b");
    EXPECT_EQ(n.path, "/p");
    EXPECT_TRUE(n.silent);

    auto bare = bridge::decode_args(
        "notify_show", schema,
        parse_tracked(R"({"note": {"id": "a", "title": "t", "body": null}})").value());
    ASSERT_TRUE(bare);
    Note d = note_from_json(bare->json("note"));
    EXPECT_EQ(d.body, std::nullopt);
    EXPECT_EQ(d.path, std::nullopt);
    EXPECT_FALSE(d.silent);
}

TEST(ShownIds, SurvivesAWriteAndARead) {
    ShownIds ids;
    ids.bind(":1.17 4242");
    ids.put("t1", {.id = 7, .uri = "parvel://notification?path=%2Fa"});
    ids.put("t2", {.id = 4294967295u, .uri = "parvel://notification?path=%2F"});
    auto again = ShownIds::parse(ids.serialize());
    EXPECT_EQ(again.server(), ":1.17 4242");
    EXPECT_EQ(again.entries(), ids.entries());
    EXPECT_EQ(again.find("t1")->id, 7u);
    EXPECT_EQ(again.uri_of(4294967295u), "parvel://notification?path=%2F");
    EXPECT_EQ(again.uri_of(8), std::nullopt);
}

TEST(ShownIds, SkipsWhatItCannotRead) {
    struct Case {
        const char* text;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"", {}},
        {"not json", {}},
        {"[1, 2]", {}},
        // Ids without the service instance that gave them mean nothing.
        {R"({"shown": {"a": {"id": 1, "uri": "u"}}})", {}},
        {R"({"server": 7, "shown": {"a": {"id": 1, "uri": "u"}}})", {}},
        {R"({"server": ":1.5 42", "shown": [1]})", {}},
        {R"({"server": ":1.5 42", "shown": {
             "a": {"id": 1, "uri": "u"}, "b": {"id": -1, "uri": "u"}, "c": {"id": 0, "uri": "u"},
             "d": {"id": 4294967296, "uri": "u"}, "e": {"id": 2}, "f": {"id": 1.5, "uri": "u"},
             "g": 3, "h": {"id": 3, "uri": "u"}}})",
         {"a", "h"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> kept;
        auto ids = ShownIds::parse(c.text);
        for (const auto& [tag, entry] : ids.entries()) {
            kept.push_back(tag);
        }
        EXPECT_EQ(kept, c.kept) << c.text;
    }
}

TEST(ShownIds, KeepsOneTagPerServiceId) {
    ShownIds ids;
    ids.put("a", {.id = 1, .uri = "ua"});
    ids.put("b", {.id = 2, .uri = "ub"});
    // The service handed id 1 out again: the old tag no longer owns it.
    ids.put("c", {.id = 1, .uri = "uc"});
    EXPECT_EQ(ids.find("a"), std::nullopt);
    EXPECT_EQ(ids.uri_of(1), "uc");
    // Replacing under the same tag keeps one entry.
    ids.put("c", {.id = 3, .uri = "uc2"});
    EXPECT_EQ(ids.entries().size(), 2u);
    EXPECT_EQ(ids.uri_of(1), std::nullopt);

    EXPECT_TRUE(ids.erase_id(2));
    EXPECT_FALSE(ids.erase_id(2));
    EXPECT_TRUE(ids.erase_tag("c"));
    EXPECT_FALSE(ids.erase_tag("c"));
    EXPECT_TRUE(ids.entries().empty());
}

TEST(ShownIds, AnotherServiceInstanceVoidsTheIds) {
    ShownIds ids;
    EXPECT_TRUE(ids.bind(":1.5 100"));
    ids.put("a", {.id = 1, .uri = "ua"});
    EXPECT_FALSE(ids.bind(":1.5 100"));
    EXPECT_EQ(ids.uri_of(1), "ua");
    // A restarted daemon, or a new login whose bus reuses the name: the numbers are not ours.
    EXPECT_TRUE(ids.bind(":1.5 200"));
    EXPECT_EQ(ids.find("a"), std::nullopt);
    EXPECT_EQ(ids.uri_of(1), std::nullopt);
    ids.put("b", {.id = 1, .uri = "ub"});
    // Nobody serving: nobody holds our notifications either.
    EXPECT_TRUE(ids.bind(""));
    EXPECT_TRUE(ids.entries().empty());
}

TEST(ShownIds, KeepsTheNewestWithinItsLimit) {
    ShownIds ids;
    ids.bind(":1.5 100");
    for (std::uint32_t id = 1; id <= ShownIds::max_entries + 2; ++id) {
        ids.put("tag" + std::to_string(id), {.id = id, .uri = "u"});
    }
    EXPECT_EQ(ids.entries().size(), ShownIds::max_entries);
    EXPECT_EQ(ids.find("tag1"), std::nullopt);
    EXPECT_EQ(ids.find("tag2"), std::nullopt);
    EXPECT_NE(ids.find("tag3"), std::nullopt);
    EXPECT_NE(ids.find("tag" + std::to_string(ShownIds::max_entries + 2)), std::nullopt);
}

TEST(NotificationSettingsCommand, FollowsTheFirstKnownDesktop) {
    using Command = std::vector<std::string>;
    const Command gnome{"gnome-control-center", "notifications"};
    const Command kde{"systemsettings", "kcm_notifications"};
    struct Case {
        const char* desktops;
        Command command;
    };
    const Case cases[] = {
        {"GNOME", gnome},
        {"ubuntu:GNOME", gnome},
        {"KDE", kde},
        {"kde", kde},
        {"KDE:GNOME", kde},
        {"Unknown:KDE", kde},
        {"XFCE", {"xfce4-notifyd-config"}},
        {"X-Cinnamon", {"cinnamon-settings", "notifications"}},
        {"MATE", {"mate-notification-properties"}},
        {"LXQt", {"lxqt-config-notificationd"}},
        {"", gnome},
        {"Sway", gnome},
        {"GNOMEX", gnome},
        {"KDEX:XFCE", {"xfce4-notifyd-config"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notification_settings_command(c.desktops), c.command) << c.desktops;
    }
}

} // namespace
} // namespace parvel::notify
