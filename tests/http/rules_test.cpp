// Pure rules of the bridge: request headers, the response head, failure texts.

#include <gtest/gtest.h>

#include "http/failure.hpp"
#include "http/head.hpp"
#include "http/request_rules.hpp"

namespace parvel::http {
namespace {

url::Url parsed(const char* text) {
    return *url::parse(text);
}

TEST(RequestHeaders, DropsOwnedNamesKeepsOrderAndAddsLanguage) {
    HeaderPairs given{{"X-A", "1"},
                      {"Cookie", "c"},
                      {"HOST", "h"},
                      {"Referer", "r"},
                      {"Connection", "c"},
                      {"Content-Length", "3"},
                      {"Transfer-Encoding", "x"},
                      {"Accept-Encoding", "br"},
                      {"x-a", "2"},
                      {"Origin", "https://app.test"}};
    auto out = request_headers(given, parsed("https://api.test/v1/x"), "https://app.test", "ru");
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (HeaderPairs{{"x-a", "1"}, {"x-a", "2"}, {"accept-language", "ru"}}));
}

TEST(RequestHeaders, OwnedNamesAreDroppedBeforeTheirValuesAreChecked) {
    auto out = request_headers({{"cookie", "caf\xc3\xa9"}}, parsed("https://api.test/"), "", "en");
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (HeaderPairs{{"accept-language", "en"}}));
}

TEST(RequestHeaders, Errors) {
    struct Case {
        HeaderPairs given;
        std::string error;
    };
    const Case cases[] = {
        {{{"a b", "x"}}, "invalid HTTP header name"},
        {{{"a:b", "x"}}, "invalid HTTP header name"},
        {{{"", "x"}}, "invalid HTTP header name"},
        {{{"x", "\x7f"}}, "failed to parse header value"},
        {{{"x", "a\rb"}}, "failed to parse header value"},
        {{{"x", "\xc3\xa9"}}, "failed to parse header value"},
        // The name is checked first, even after a bad value.
        {{{"x", "\x01"}, {"a b", "x"}}, "failed to parse header value"},
    };
    for (const auto& c : cases) {
        auto out = request_headers(c.given, parsed("https://api.test/"), "", "en");
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), c.error);
    }
    EXPECT_TRUE(
        request_headers({{"x", "\ttab and ~ visible"}}, parsed("https://api.test/"), "", "en"));
}

TEST(RequestHeaders, OriginRuleUsesTheFirstMatchingPair) {
    HeaderPairs given{{"origin", "https://other"}, {"ORIGIN", "https://app.test"}};
    auto out = request_headers(given, parsed("https://api.test/v1/auth/register?x=1#f"),
                               "https://app.test", "en");
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (HeaderPairs{{"origin", "https://app.test"}, {"accept-language", "en"}}));
    out = request_headers(given, parsed("https://api.test/v1/auth/Register"), "https://app.test",
                          "en");
    EXPECT_EQ(*out, (HeaderPairs{{"accept-language", "en"}}));
}

TEST(IsToken, Methods) {
    for (const char* ok : {"GET", "get", "M-SEARCH", "X!#$%&'*+.^_`|~1"}) {
        EXPECT_TRUE(is_token(ok)) << ok;
    }
    for (const char* bad : {"", "GE T", "G(T", "G\"T", "GÉT"}) {
        EXPECT_FALSE(is_token(bad)) << bad;
    }
}

TEST(ResponseHead, ReasonPhrasesAndReadable) {
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(308), "Permanent Redirect");
    EXPECT_EQ(reason_phrase(511), "Network Authentication Required");
    EXPECT_EQ(reason_phrase(299), "");
    EXPECT_EQ(reason_phrase(0), "");
    EXPECT_FALSE(readable("HEAD", 200));
    EXPECT_TRUE(readable("head", 200)) << "methods are case-sensitive";
    for (long status : {101, 204, 205, 304}) {
        EXPECT_FALSE(readable("GET", status)) << status;
    }
    EXPECT_TRUE(readable("POST", 206));
}

TEST(ResponseHead, HeadersGroupedLatin1AndWithoutCookies) {
    HeaderPairs received{
        {"b", "1"}, {"set-cookie", "x=1"},   {"a", "caf\xe9"}, {"b", "2"}, {"set-cookie", "y=2"},
        {"c", ""},  {"content-length", "10"}};
    Json out = response_headers(received);
    EXPECT_EQ(out, Json::parse(R"([["b","1"],["b","2"],["a","café"],["c",""],
                                    ["content-length","10"]])"));
}

TEST(ResponseHead, DecodedGzipLosesEncodingAndLength) {
    Json out =
        response_headers({{"content-encoding", "GZIP"}, {"content-length", "10"}, {"x", "y"}});
    EXPECT_EQ(out, Json::parse(R"([["x","y"]])"));
    out = response_headers({{"content-encoding", "identity"}, {"content-length", "10"}});
    EXPECT_EQ(out.size(), 2u);
}

TEST(FailureText, JoinsCausesWithoutRepeats) {
    EXPECT_EQ(curl_failure_causes(CURLE_COULDNT_CONNECT,
                                  "Failed to connect to h port 1 after 0 ms: Connection refused",
                                  111),
              "Couldn't connect to server: Failed to connect to h port 1 after 0 ms: "
              "Connection refused");
    EXPECT_EQ(curl_failure_causes(CURLE_COULDNT_CONNECT, "", 111),
              "Couldn't connect to server: Connection refused");
    EXPECT_EQ(curl_failure_causes(CURLE_OPERATION_TIMEDOUT,
                                  "Connection timed out after 20001 "
                                  "milliseconds\n",
                                  0),
              "Timeout was reached: Connection timed out after 20001 milliseconds");
}

} // namespace
} // namespace parvel::http
