/*
 * Checks the search for an update from the list of endpoints to the JSON offered to the user,
 * without any network. A scripted service stands in for the fetch function: it hands out prepared
 * answers in call order and records the URLs, so a test can check both the outcome and how far the
 * search went. The result has three forms: an error, success with no update, or success with an
 * update. The remaining tests cover the offer's JSON and the check that decides whether updates
 * are configured.
 */
#include <gtest/gtest.h>

#include "updates/configured.hpp"
#include "updates/find.hpp"

namespace parvel::updates {
namespace {

// Endpoints answer from a script, one answer per call in order; every URL asked is kept.
struct ScriptedService {
    std::vector<FetchAnswer> answers;
    std::vector<std::string> asked;

    // The returned function points back to this object, so the service must outlive it and must
    // not be moved while it is in use.
    Fetch fetch() {
        return [this](const std::string& url) -> FetchAnswer {
            asked.push_back(url);
            // The URL is recorded first, so the size is the number of the current call: call 1
            // reads answers[0]. A call beyond the script gets a failure but still counts in
            // `asked`, which lets a test notice it.
            if (asked.size() > answers.size())
                return FetchFailure{"asked more often than scripted"};
            return answers[asked.size() - 1];
        };
    }
};

// A text that does not parse marks the test as failed and yields a default version. EXPECT is used
// because ASSERT cannot return from a function that has a result.
SemVer version(const char* text) {
    auto v = SemVer::parse(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(SemVer{});
}

FetchAnswer ok(const char* body) {
    return FetchResponse{200, body};
}

// The flat form of a description, with `url` and `signature` at the top level and no `platforms`
// object.
constexpr const char* v2 = R"({"version":"2.0.0","notes":"n","url":"https://d/2","signature":"s"})";

TEST(FindUpdate, WalksTheEndpointsByTheirAnswers) {
    // `answers` may be shorter than the list of three endpoints; the search is then expected to
    // stop before it runs out, and `asked` verifies that.
    struct Case {
        const char* name;
        std::vector<FetchAnswer> answers; // one per endpoint, three endpoints
        const char* current;
        std::size_t asked;   // endpoints asked
        const char* offered; // nullptr: no update (when `error` is nullptr)
        const char* error;   // nullptr: no failure
    };
    // Transport failures and bad descriptions are remembered, the later replacing the earlier, but
    // a bad status is not. For example "connection refused", then `{}`, then 503 reports the
    // missing `version` field from the second answer. With only 404, 199 and 300 nothing was
    // remembered, so the general message appears. A valid description ends the walk even if it is
    // not newer or lacks this platform, and 204 ends it whatever its body holds.
    const Case cases[] = {
        {"first valid description is used", {ok(v2), ok(v2)}, "1.0.0", 1, "2.0.0", nullptr},
        {"500 then a valid description",
         {FetchResponse{500, "oops"}, ok(v2)},
         "1.0.0",
         2,
         "2.0.0",
         nullptr},
        {"statuses outside 2xx are skipped",
         {FetchResponse{404, ""}, FetchResponse{199, v2}, FetchResponse{300, v2}},
         "1.0.0",
         3,
         nullptr,
         "Could not fetch a valid release JSON from the remote"},
        {"any 2xx but 204 carries a description",
         {FetchResponse{299, v2}},
         "1.0.0",
         1,
         "2.0.0",
         nullptr},
        {"204 stops with no update",
         {FetchResponse{204, ""}, ok(v2)},
         "1.0.0",
         1,
         nullptr,
         nullptr},
        {"204 after a failure still stops",
         {FetchFailure{"connection refused"}, FetchResponse{204, v2}},
         "1.0.0",
         2,
         nullptr,
         nullptr},
        {"transport failure is remembered and the next tried",
         {FetchFailure{"connection refused"}, ok(v2)},
         "1.0.0",
         2,
         "2.0.0",
         nullptr},
        {"the last remembered error fails the search",
         {FetchFailure{"connection refused"}, ok("{}"), FetchResponse{503, ""}},
         "1.0.0",
         3,
         nullptr,
         "the `version` field was not set on the updater response"},
        {"a later transport failure replaces an earlier description error",
         {ok("{}"), FetchFailure{"timed out"}, FetchResponse{500, ""}},
         "1.0.0",
         3,
         nullptr,
         "timed out"},
        {"unparsable description is remembered and the next tried",
         {ok("<html>"), ok(R"({"version":"1.0.0"})"), ok(v2)},
         "1.0.0",
         3,
         "2.0.0",
         nullptr},
        {"same version is no update", {ok(v2)}, "2.0.0", 1, nullptr, nullptr},
        {"older version is no update", {ok(v2)}, "2.0.1", 1, nullptr, nullptr},
        {"a release above its own pre-release", {ok(v2)}, "2.0.0-rc.1", 1, "2.0.0", nullptr},
        {"a pre-release is below its release",
         {ok(R"({"version":"2.0.0-rc.1","url":"u","signature":"s"})")},
         "2.0.0",
         1,
         nullptr,
         nullptr},
        {"build metadata alone is no update",
         {ok(R"({"version":"2.0.0+b2","url":"u","signature":"s"})")},
         "2.0.0+b1",
         1,
         nullptr,
         nullptr},
        {"leading v is stripped",
         {ok(R"({"version":"v2.0.0","url":"u","signature":"s"})")},
         "1.9.9",
         1,
         "2.0.0",
         nullptr},
        {"a found description without this platform fails",
         {ok(R"({"version":"3.0.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})"),
          ok(v2)},
         "1.0.0",
         1,
         nullptr,
         "none of the platforms `linux-x86_64-deb`, `linux-x86_64` was found in the "
         "`platforms` object of the updater response"},
        {"no newer version: the platform is not looked up",
         {ok(R"({"version":"1.0.0","platforms":{}})")},
         "1.0.0",
         1,
         nullptr,
         nullptr},
    };
    const std::vector<std::string> endpoints{"https://a.test/u", "https://b.test/u",
                                             "https://c.test/u"};
    for (const auto& c : cases) {
        ScriptedService service{c.answers, {}};
        auto found =
            find_update(endpoints, version(c.current), linux_deb_x86_64(), service.fetch());
        // Checked before the outcome, so a wrong number of requests is reported even when the
        // result is right.
        EXPECT_EQ(service.asked.size(), c.asked) << c.name;
        if (c.error) {
            ASSERT_FALSE(found) << c.name;
            EXPECT_EQ(found.error(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(found) << c.name << ": " << found.error();
        if (c.offered == nullptr) {
            // Success with an empty optional means the search worked and there is nothing newer,
            // which is distinct from an error.
            EXPECT_FALSE(found->has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(found->has_value()) << c.name;
        // Compares the parsed version printed again, so a description saying `v2.0.0` is expected
        // as `2.0.0`.
        EXPECT_EQ((*found)->version.to_string(), c.offered) << c.name;
    }
}

TEST(FindUpdate, AsksEachEndpointWithItsPlaceholdersFilledIn) {
    // The 500 from the first endpoint forces the search on to the second, so both URLs are built
    // and recorded.
    ScriptedService service{{FetchResponse{500, ""}, ok(v2)}, {}};
    // The second URL has its braces percent-encoded, once in upper-case and once in lower-case
    // hex. Both spellings are recognised as placeholders, also inside the query.
    auto found =
        find_update({"https://a.test/{{target}}/{{arch}}/{{current_version}}",
                     "https://b.test/%7B%7Bbundle_type%7D%7D?v=%7b%7bcurrent_version%7d%7d"},
                    version("1.2.3-rc.1"), linux_deb_x86_64(), service.fetch());
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(service.asked, (std::vector<std::string>{"https://a.test/linux/x86_64/1.2.3-rc.1",
                                                       "https://b.test/deb?v=1.2.3-rc.1"}));
    EXPECT_EQ((*found)->entry.url, "https://d/2");
    EXPECT_EQ((*found)->entry.signature, "s");
    EXPECT_EQ((*found)->notes, "n");
}

// The whole list is checked before the first request. One insecure entry refuses it all, even when
// a secure endpoint stands before it.
TEST(FindUpdate, RefusesMissingOrInsecureEndpointsBeforeAsking) {
    struct Case {
        std::vector<std::string> endpoints;
        const char* error;
    };
    // The last entry has the right scheme but no `//` after it, so the name `https` alone is not
    // enough.
    const Case cases[] = {
        {{}, "Updater does not have any endpoints set."},
        {{"http://a.test/u"},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{"https://a.test/u", "http://b.test/u"},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{"ftp://a.test/u"},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{"a.test/u"}, "The configured updater endpoint must use a secure protocol like `https`."},
        {{"https:a.test"},
         "The configured updater endpoint must use a secure protocol like `https`."},
    };
    for (const auto& c : cases) {
        // The script holds good answers, so a request made in spite of the refusal would find an
        // update and fail the checks below.
        ScriptedService service{{ok(v2), ok(v2)}, {}};
        auto found =
            find_update(c.endpoints, version("1.0.0"), linux_deb_x86_64(), service.fetch());
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), c.error);
        EXPECT_TRUE(service.asked.empty());
    }
    ScriptedService service{{ok(v2)}, {}};
    auto found =
        find_update({"HTTPS://A.test/u"}, version("1.0.0"), linux_deb_x86_64(), service.fetch());
    EXPECT_TRUE(found && found->has_value()) << "the scheme's case does not matter";
}

TEST(UpdateOffer, CarriesTheVersionWithoutVAndNotesOrNull) {
    // Pre-release and build metadata both stay in the offered version, although build metadata
    // plays no part in deciding what is newer.
    const Update with_notes{version("2.0.0-rc.1+b.7"), "fixes", {"u", "s"}};
    EXPECT_EQ(offer_json(with_notes).dump(), R"({"version":"2.0.0-rc.1+b.7","notes":"fixes"})");
    const Update without{version("2.0.0"), std::nullopt, {"u", "s"}};
    EXPECT_EQ(offer_json(without).dump(), R"({"version":"2.0.0","notes":null})");

    // The same check through the whole search: the `v` is gone after parsing, and a description
    // without notes gives null rather than an empty string or a missing key.
    ScriptedService service{{ok(R"({"version":"v2.0.0","url":"u","signature":"s"})")}, {}};
    auto found =
        find_update({"https://a.test"}, version("1.0.0"), linux_deb_x86_64(), service.fetch());
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(offer_json(**found).dump(), R"({"version":"2.0.0","notes":null})");
}

TEST(UpdatesConfigured, NeedsAnUpdaterObjectWithKeyAndEndpoints) {
    struct Case {
        const char* plugins;
        bool configured;
    };
    // The key must be a non-empty string and the endpoints a non-empty array. The elements are not
    // examined here, so `[1]` counts as configured. Other settings such as `windows` do not help
    // on their own, and a value of the wrong type, at any level, means not configured rather than
    // an error.
    const Case cases[] = {
        {R"({"updater":{"endpoints":["https://u"],"pubkey":"a2V5"}})", true},
        {R"({"updater":{"endpoints":[1],"pubkey":"k","windows":{"installMode":"quiet"}}})", true},
        {R"({"updater":{"endpoints":[],"pubkey":"","windows":{"installMode":"passive"}}})", false},
        {R"({"updater":{"endpoints":[],"pubkey":"k"}})", false},
        {R"({"updater":{"endpoints":["https://u"],"pubkey":""}})", false},
        {R"({"updater":{"endpoints":["https://u"]}})", false},
        {R"({"updater":{"pubkey":"k"}})", false},
        {R"({"updater":{"endpoints":"https://u","pubkey":"k"}})", false},
        {R"({"updater":{"endpoints":["https://u"],"pubkey":["k"]}})", false},
        {R"({"updater":{"endpoints":{"a":"https://u"},"pubkey":"k"}})", false},
        {R"({"updater":["https://u","k"]})", false},
        {R"({"updater":null})", false},
        {R"({})", false},
        {R"([])", false},
        {R"(null)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updates_configured(Json::parse(c.plugins)), c.configured) << c.plugins;
}

} // namespace
} // namespace parvel::updates
