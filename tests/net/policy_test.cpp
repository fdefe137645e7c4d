// The host policy: origin keys, the API URL check and the redirect rule.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/policy.hpp"

namespace {

using parvel::net::check_api_url;
using parvel::net::is_listed;
using parvel::net::origin_key;
using parvel::net::redirect_policy;
using parvel::url::Url;

// Passed as the allowed list, so these tests do not depend on the origins the build was made with.
constexpr std::string_view api = "https://api.parvel.test";

// Throws rather than asserts, because it returns a value and is used inside expressions. A test
// address that does not parse then fails its test at once.
Url must_parse(std::string_view text) {
    auto u = parvel::url::parse(text);
    if (!u)
        throw std::runtime_error("does not parse: " + std::string(text));
    return *u;
}

TEST(OriginKey, MapsWebSocketSchemesAndFillsDefaultPorts) {
    const struct {
        std::string_view url;
        std::optional<std::string> key;
    } cases[] = {
        {"https://h/x", "https://h:443"},
        {"https://h:443/", "https://h:443"},
        {"wss://h/socket", "https://h:443"},
        {"http://h/", "http://h:80"},
        {"ws://h/", "http://h:80"},
        {"ws://h:443/", "http://h:443"}, // ws keeps its own default, 80
        {"wss://h:80/", "https://h:80"},
        {"http://H:8080/a?b#c", "http://h:8080"},
        {"https://[0::1]:8443/", "https://[::1]:8443"},
        {"http://0x7f.1/", "http://127.0.0.1:80"},
        {"ftp://h/", std::nullopt},
        {"file:///etc/hosts", std::nullopt},
        {"sc://h/", std::nullopt},
        {"mailto:a@h", std::nullopt},
        {"data:text/plain,x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(origin_key(must_parse(c.url)), c.key) << c.url;
}

TEST(IsListed, SplitsAtAnyUnicodeWhiteSpace) {
    // Entries that do not parse are skipped without spoiling their neighbours. Both sides are
    // compared by origin key, so paths, letter case and a default port make no difference, while
    // another port, a subdomain or a trailing dot does. Two addresses without a key do not match
    // each other, even when they are the same text.
    const struct {
        std::string_view list;
        std::string_view url;
        bool listed;
    } cases[] = {
        {"", "https://a.test/", false},
        {" \t\n ", "https://a.test/", false},
        {"not-a-url", "https://a.test/", false},
        {"https://", "https://a.test/", false},
        {"mailto:x@a.test", "mailto:x@a.test", false}, // no key on either side
        {"https://a.test", "https://a.test/x", true},
        {"https://a.test\nhttps://b.test", "https://b.test/", true},
        {"https://a.test\nhttps://b.test", "https://a.test/", true},
        {"  https://a.test  ", "https://a.test/", true},
        {"https://a.test\u3000https://b.test", "https://b.test/", true},  // ideographic space
        {"https://a.test\u00A0https://b.test", "https://b.test/", true},  // no-break space
        {"https://a.test\u2028https://b.test", "https://a.test/", true},  // line separator
        {"https://a.test\u200Bhttps://b.test", "https://b.test/", false}, // ZWSP is no space
        {"bogus https://a.test", "https://a.test/", true},
        {"https://a.test/some/path?q", "https://a.test/other", true},
        {"HTTPS://A.TEST:443", "https://a.test/", true},
        {"wss://a.test", "https://a.test/", true},
        {"https://a.test", "https://a.test:8443/", false},
        {"https://a.test", "http://a.test/", false},
        {"https://a.test", "https://a.test./", false},
        {"https://a.test", "https://sub.a.test/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_listed(c.list, must_parse(c.url)), c.listed)
            << "list \"" << c.list << "\", url " << c.url;
}

TEST(CheckApiUrl, AdmitsOnlyTheApiOrigin) {
    const struct {
        std::string_view text;
        std::string_view href_or_error; // href when admitted, else the error
        bool admitted;
    } cases[] = {
        {"https://API.PARVEL.TEST/v1/Items?x=1", "https://api.parvel.test/v1/Items?x=1", true},
        {"https://api.parvel.test:443/", "https://api.parvel.test/", true},
        {"wss://api.parvel.test/socket", "wss://api.parvel.test/socket", true},
        {"https://user:pw@api.parvel.test/", "https://user:pw@api.parvel.test/", true},
        {"  https://api.parvel.test/a b  ", "https://api.parvel.test/a%20b", true},
        {"https://api.parvel.test:8443/", "blocked: api.parvel.test is not an Parvel host", false},
        {"ws://api.parvel.test/socket", "blocked: api.parvel.test is not an Parvel host", false},
        {"http://api.parvel.test/", "blocked: api.parvel.test is not an Parvel host", false},
        {"https://api.parvel.test./", "blocked: api.parvel.test. is not an Parvel host", false},
        {"https://api.parvel.test@evil.test/", "blocked: evil.test is not an Parvel host", false},
        {"https://evil.test/?https://api.parvel.test", "blocked: evil.test is not an Parvel host",
         false},
        {"https://[::1]/", "blocked: [::1] is not an Parvel host", false},
        {"data:text/plain,hello", "blocked: ? is not an Parvel host", false},
        {"mailto:someone@api.parvel.test", "blocked: ? is not an Parvel host", false},
        {"file:///etc/passwd", "blocked:  is not an Parvel host", false}, // empty host
        {"/v1/items", "invalid url: relative URL without a base", false},
        {"https://", "invalid url: empty host", false},
        {"https://api.parvel.test:99999/", "invalid url: invalid port number", false},
        {"https://[::1/", "invalid url: invalid IPv6 address", false},
        {"https://1.2.3.999/", "invalid url: invalid IPv4 address", false},
        {"https://a b/", "invalid url: invalid domain character", false},
        {"https://xn--a.\xC3\x9F/", "invalid url: invalid international domain name", false},
    };
    for (const auto& c : cases) {
        const auto result = check_api_url(c.text, api);
        if (c.admitted) {
            // Stops the test on a rejection, since href() may be called only on a result that
            // holds a value.
            ASSERT_TRUE(result) << c.text << ": " << result.error();
            EXPECT_EQ(result->href(), c.href_or_error) << c.text;
        } else {
            // The text after << is built only when the assertion fails, and then the result does
            // hold an address.
            ASSERT_FALSE(result) << c.text << " admitted as " << result->href();
            EXPECT_EQ(result.error(), c.href_or_error) << c.text;
        }
    }
}

TEST(CheckApiUrl, DefaultsToTheBuildsApiOrigins) {
    // The build's own list is passed as the address to check, which works only while it names a
    // single origin.
    const auto admitted = check_api_url(parvel::build::api_origins);
    ASSERT_TRUE(admitted) << admitted.error();
    // The name .invalid is reserved and cannot belong to a real host, so no build should list it.
    EXPECT_FALSE(check_api_url("https://elsewhere.invalid/"));
}

// Stands for the addresses already requested, the original one included: chain(1) is a first
// redirect and chain(6) a sixth.
std::vector<Url> chain(std::size_t n) {
    std::vector<Url> urls;
    for (std::size_t i = 0; i < n; ++i)
        urls.push_back(must_parse("https://api.parvel.test/step/" + std::to_string(i)));
    return urls;
}

TEST(RedirectPolicy, FollowsFiveRedirectsInsideTheOriginAndRefusesTheSixth) {
    const Url inside = must_parse("https://api.parvel.test/next");
    // Starts at 1 because the original request is already in the chain when the first redirect
    // arrives.
    for (std::size_t previous = 1; previous <= parvel::net::MAX_REDIRECTS; ++previous)
        EXPECT_EQ(redirect_policy(inside, chain(previous), api), std::nullopt)
            << "redirect number " << previous;
    // Six addresses are the original and five redirects that were followed. The literal 6 also
    // pins the limit: raising MAX_REDIRECTS makes this line fail.
    EXPECT_EQ(redirect_policy(inside, chain(6), api), "too many redirects");
    EXPECT_EQ(redirect_policy(inside, chain(7), api), "too many redirects");
}

TEST(RedirectPolicy, RefusesEveryOtherOrigin) {
    // An empty verdict means that the redirect is followed. Origins are compared by key, so wss
    // and an explicit port 443 pass, while http, port 8443 and ftp, which has no key, do not.
    const struct {
        std::string_view next;
        std::size_t previous;
        std::optional<std::string> verdict;
    } cases[] = {
        {"https://app.parvel.test/login", 1, "redirect to a host outside of the app"},
        {"http://api.parvel.test/", 1, "redirect to a host outside of the app"},
        {"https://api.parvel.test:8443/", 3, "redirect to a host outside of the app"},
        {"ftp://api.parvel.test/", 1, "redirect to a host outside of the app"},
        {"wss://api.parvel.test/", 1, std::nullopt}, // same key as https
        {"https://API.parvel.test:443/x", 2, std::nullopt},
        // The count is checked first.
        {"https://app.parvel.test/login", 6, "too many redirects"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redirect_policy(must_parse(c.next), chain(c.previous), api), c.verdict)
            << c.next << " after " << c.previous;
}

TEST(RedirectPolicy, UsesTheGivenOriginList) {
    const Url web = must_parse("https://app.parvel.test/");
    // Each origin in the list is a valid goal, not just the one the chain came from.
    EXPECT_EQ(redirect_policy(web, chain(1), "https://api.parvel.test https://app.parvel.test"),
              std::nullopt);
    // An empty list admits nothing; it does not fall back to the build's origins.
    EXPECT_EQ(redirect_policy(web, chain(1), ""), "redirect to a host outside of the app");
}

} // namespace
