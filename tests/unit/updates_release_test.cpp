#include <gtest/gtest.h>

#include "updates/endpoint.hpp"
#include "updates/release.hpp"
#include "updates/rfc3339.hpp"

namespace parvel::updates {
namespace {

TEST(Placeholders, AreFilledInLiteralAndPercentEncodedForms) {
    const Platform platform{"linux", "x86_64", "deb"};
    struct Case {
        const char* url;
        const char* filled;
    };
    const Case cases[] = {
        {"https://u.test/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
         "https://u.test/linux/x86_64/1.2.3-rc.1?b=deb"},
        {"https://u.test/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
         "https://u.test/linux-x86_64/1.2.3-rc.1"},
        {"https://u.test/%7b%7bbundle_type%7d%7d/%7B%7bTARGET%7d%7D", // names keep their case
         "https://u.test/deb/%7B%7bTARGET%7d%7D"},
        {"https://u.test/%7b%7Barch%7D%7d", "https://u.test/x86_64"},
        {"https://u.test/{{target}}{{target}}", "https://u.test/linuxlinux"},
        {"https://u.test/{{{target}}}", "https://u.test/{linux}"},
        {"https://u.test/{{unknown}}/{{ target }}/{{target}", // left alone
         "https://u.test/{{unknown}}/{{ target }}/{{target}"},
        {"https://u.test/{{target%7D%7D", "https://u.test/{{target%7D%7D"}, // forms not mixed
        {"https://u.test/%7B%7Btarget", "https://u.test/%7B%7Btarget"},
        {"https://u.test/%7B{{arch}}", "https://u.test/%7Bx86_64"},
        {"https://u.test/plain", "https://u.test/plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(substitute_placeholders(c.url, "1.2.3-rc.1", platform), c.filled) << c.url;
}

TEST(Placeholders, UseThePlatformGiven) {
    EXPECT_EQ(substitute_placeholders("{{target}}-{{arch}}-{{bundle_type}}", "1.0.0",
                                      {"windows", "aarch64", "nsis"}),
              "windows-aarch64-nsis");
    EXPECT_EQ(
        substitute_placeholders("{{target}}-{{arch}}-{{bundle_type}}", "1.0.0", linux_deb_x86_64()),
        "linux-x86_64-deb");
}

TEST(Rfc3339, AcceptsOnlyCompleteValidDateTimes) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"2026-12-14T22:30:48Z", true},
        {"2026-12-14t22:30:48z", true},
        {"2026-12-14T22:30:48.123456789+05:30", true},
        {"2026-12-14T22:30:48-00:00", true},
        {"2024-02-29T00:00:00Z", true},  // leap year
        {"2000-02-29T00:00:00Z", true},  // divisible by 400
        {"1900-02-29T00:00:00Z", false}, // divisible by 100 only
        {"2026-02-29T00:00:00Z", false},
        {"2026-04-31T00:00:00Z", false},
        {"2026-13-01T00:00:00Z", false},
        {"2026-00-01T00:00:00Z", false},
        {"2026-01-00T00:00:00Z", false},
        {"2026-01-01T24:00:00Z", false},
        {"2026-01-01T00:60:00Z", false},
        {"2026-01-01T00:00:61Z", false},
        {"2016-12-31T23:59:60Z", true},      // leap second at 23:59 UTC
        {"2016-12-31T18:59:60-05:00", true}, // the same instant in another zone
        {"2017-01-01T05:29:60+05:30", true},
        {"2016-12-31T12:00:60Z", false},
        {"2016-12-31T23:59:60+01:00", false}, // 22:59 UTC
        {"2026-12-14T22:30:48", false},       // no offset
        {"2026-12-14 22:30:48Z", false},
        {"2026-12-14", false},
        {"2026-12-14T22:30Z", false},
        {"2026-12-14T22:30:48.Z", false},
        {"2026-12-14T22:30:48+0530", false},
        {"2026-12-14T22:30:48+24:00", false},
        {"2026-12-14T22:30:48+05:60", false},
        {"2026-12-14T22:30:48Z ", false},
        {" 2026-12-14T22:30:48Z", false},
        {"26-12-14T22:30:48Z", false},
        {"2026-1-14T22:30:48Z", false},
        {"+2026-12-14T22:30:48Z", false},
        {"2026-12-14T22:30:48ZZ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_rfc3339_date_time(c.text), c.valid) << c.text;
}

TEST(ReleaseDescription, ReadsVersionNotesDateAndEntries) {
    struct Case {
        const char* body;
        const char* version;
        const char* notes; // nullptr: none
        const char* pub_date;
        const char* url; // of the chosen entry for linux-x86_64-deb
        const char* signature;
    };
    const Case cases[] = {
        {R"({"version":"2.0.0","url":"https://d/f.deb","signature":"c2ln"})", "2.0.0", nullptr,
         nullptr, "https://d/f.deb", "c2ln"},
        {R"({"version":"v2.0.0","notes":"fixes","pub_date":"2026-12-01T10:00:00Z",
            "url":"u","signature":"s"})",
         "2.0.0", "fixes", "2026-12-01T10:00:00Z", "u", "s"},
        {R"({"version":"vv2.0.0-rc.1+b7","url":"u","signature":"s"})", "2.0.0-rc.1+b7", nullptr,
         nullptr, "u", "s"},
        {R"({"name":"v1.4.0","url":"u","signature":"s"})", "1.4.0", nullptr, nullptr, "u", "s"},
        {R"({"version":"2.0.0","notes":null,"pub_date":null,"url":"u","signature":"s"})", "2.0.0",
         nullptr, nullptr, "u", "s"},
        {R"({"version":"2.0.0","extra":[1,{"x":2}],"url":"u","signature":"s"})", "2.0.0", nullptr,
         nullptr, "u", "s"},
        // "platforms" wins over top-level url/signature; the longer key first.
        {R"({"version":"2.0.0","url":"top","signature":"top","platforms":{
              "linux-x86_64":{"url":"short","signature":"s1"},
              "linux-x86_64-deb":{"url":"long","signature":"s2"},
              "windows-x86_64":{"url":"win","signature":"s3"}}})",
         "2.0.0", nullptr, nullptr, "long", "s2"},
        {R"({"version":"2.0.0","platforms":{
              "linux-x86_64-rpm":{"url":"rpm","signature":"s1"},
              "linux-x86_64":{"url":"short","signature":"s2"}}})",
         "2.0.0", nullptr, nullptr, "short", "s2"},
    };
    for (const auto& c : cases) {
        auto release = parse_release(c.body);
        ASSERT_TRUE(release) << c.body << ": " << release.error();
        EXPECT_EQ(release->version.to_string(), c.version) << c.body;
        EXPECT_EQ(release->notes.value_or("<none>"), c.notes ? c.notes : "<none>") << c.body;
        EXPECT_EQ(release->pub_date.value_or("<none>"), c.pub_date ? c.pub_date : "<none>")
            << c.body;
        auto entry = pick_entry(*release, linux_deb_x86_64());
        ASSERT_TRUE(entry) << c.body << ": " << entry.error();
        EXPECT_EQ(entry->url, c.url) << c.body;
        EXPECT_EQ(entry->signature, c.signature) << c.body;
    }
}

TEST(ReleaseDescription, RefusesFaultyDescriptionsWithTheirTexts) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {R"({"version":"2.0.0","signature":"s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"2.0.0"})", "the `url` field was not set on the updater response"},
        {R"({"version":"2.0.0","url":null,"signature":"s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"2.0.0","url":"u"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"2.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"2.0.0","platforms":{"other":{"url":"u"}}})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"2.0.0","url":7,"signature":"s"})",
         "the `url` field of the updater response is not a string"},
        {R"({"version":"2.0.0","url":"u","signature":["s"]})",
         "the `signature` field of the updater response is not a string"},
        {R"({"url":"u","signature":"s"})",
         "the `version` field was not set on the updater response"},
        {R"({"version":null,"url":"u","signature":"s"})",
         "the `version` field was not set on the updater response"},
        {R"({"version":"2.0.0","name":"2.0.0","url":"u","signature":"s"})",
         "the updater response sets both `version` and `name`"},
        {R"({"version":2,"url":"u","signature":"s"})",
         "the `version` field of the updater response is not a string"},
        {R"({"name":"2.0","url":"u","signature":"s"})",
         "the `name` field of the updater response is not a semantic version (missing patch "
         "version number): \"2.0\""},
        {R"({"version":"V2.0.0","url":"u","signature":"s"})",
         "the `version` field of the updater response is not a semantic version (invalid "
         "character in major version number): \"V2.0.0\""},
        {R"({"version":"v","url":"u","signature":"s"})",
         "the `version` field of the updater response is not a semantic version (empty "
         "version): \"v\""},
        {R"({"version":"2.0.0","notes":5,"url":"u","signature":"s"})",
         "the `notes` field of the updater response is not a string"},
        {R"({"version":"2.0.0","pub_date":"yesterday","url":"u","signature":"s"})",
         "the `pub_date` field of the updater response is not an RFC 3339 date-time: "
         "\"yesterday\""},
        {R"({"version":"2.0.0","pub_date":"2026-02-30T00:00:00Z","url":"u","signature":"s"})",
         "the `pub_date` field of the updater response is not an RFC 3339 date-time: "
         "\"2026-02-30T00:00:00Z\""},
        {R"({"version":"2.0.0","pub_date":1765751448,"url":"u","signature":"s"})",
         "the `pub_date` field of the updater response is not a string"},
        {R"({"version":"2.0.0","platforms":[]})",
         "the `platforms` field of the updater response is not an object"},
        {R"({"version":"2.0.0","platforms":{"linux-x86_64":"https://d/f.deb"}})",
         "the `platforms` entry \"linux-x86_64\" of the updater response is not an object"},
        {R"({"version":"1.0.0","version":"9.0.0","url":"u","signature":"s"})",
         "the updater response repeats a member"},
        {R"({"version":"2.0.0","platforms":{"a":{"url":"u","url":"v","signature":"s"}}})",
         "the updater response repeats a member"},
        {R"(["2.0.0"])", "the updater response is not a JSON object"},
        {R"("2.0.0")", "the updater response is not a JSON object"},
    };
    for (const auto& c : cases) {
        auto release = parse_release(c.body);
        ASSERT_FALSE(release) << c.body;
        EXPECT_EQ(release.error(), c.error) << c.body;
    }
}

TEST(ReleaseDescription, RefusesTextThatIsNotJson) {
    for (const char* body : {"", "<html>oops</html>", "{\"version\":\"2.0.0\",}", "{"}) {
        auto release = parse_release(body);
        ASSERT_FALSE(release) << body;
        EXPECT_TRUE(release.error().starts_with("the updater response is not valid JSON: "))
            << release.error();
    }
}

TEST(ReleaseDescription, MissingPlatformNamesTheKeysLookedFor) {
    auto release = parse_release(R"({"version":"2.0.0","platforms":{
        "windows-x86_64-nsis":{"url":"u","signature":"s"},
        "linux-aarch64":{"url":"u","signature":"s"}}})");
    ASSERT_TRUE(release) << release.error();
    auto entry = pick_entry(*release, linux_deb_x86_64());
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "none of the platforms `linux-x86_64-deb`, `linux-x86_64` was "
                             "found in the `platforms` object of the updater response");

    auto windows = pick_entry(*release, {"windows", "x86_64", "nsis"});
    ASSERT_TRUE(windows) << windows.error();
    EXPECT_EQ(windows->url, "u");
}

} // namespace
} // namespace parvel::updates
