// Pure rules of the bridge: request headers, the response head, failure texts.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "http/failure.hpp"
#include "http/h2_events.hpp"
#include "http/head.hpp"
#include "http/keepalive.hpp"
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

TEST(ResponseHead, Readable) {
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
    Json out = response_headers(received, false);
    EXPECT_EQ(out, Json::parse(R"([["b","1"],["b","2"],["a","café"],["c",""],
                                    ["content-length","10"]])"));
}

// Many distinct names, as a head within the size limit can carry, keep their order and their
// grouping; building them was quadratic in the number of names (6.9 s for 22,000).
TEST(ResponseHead, ManyDistinctNamesKeepTheirOrderAndGroups) {
    constexpr int names = 22000;
    HeaderPairs received;
    for (int i = 0; i < names; ++i) {
        received.emplace_back("x-" + std::to_string(i), std::to_string(i));
    }
    // Second values of every tenth name, after all the first ones.
    for (int i = 0; i < names; i += 10) {
        received.emplace_back("x-" + std::to_string(i), "again");
    }
    Json out = response_headers(received, false);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(names + names / 10));
    std::size_t at = 0;
    for (int i = 0; i < names; ++i) {
        const std::string name = "x-" + std::to_string(i);
        ASSERT_EQ(out[at], Json::array({name, std::to_string(i)})) << at;
        ++at;
        if (i % 10 == 0) {
            ASSERT_EQ(out[at], Json::array({name, "again"})) << at;
            ++at;
        }
    }
}

TEST(ResponseHead, OnlyCodingsTheClientKnowsCountAsDecoded) {
    const std::string_view known[] = {"gzip", "x-gzip", "deflate", "br"};
    struct Case {
        HeaderPairs received;
        bool decoded;
    };
    const Case cases[] = {
        {{{"content-encoding", "GZIP"}}, true},
        {{{"content-encoding", "x-gzip"}}, true},
        {{{"content-encoding", "deflate"}}, true},
        {{{"content-encoding", "br"}}, true},
        {{{"content-encoding", "identity, br"}}, true},
        {{{"content-encoding", "identity"}, {"content-encoding", "gzip"}}, true},
        {{{"content-encoding", "identity"}}, false},
        {{{"content-encoding", " Identity ,"}}, false},
        {{{"content-encoding", ""}}, false},
        {{{"x-content-encoding", "gzip"}}, false},
        {{}, false},
        // Not known: the body passes undecoded, whatever else the list names.
        {{{"content-encoding", "xyz"}}, false},
        {{{"content-encoding", "zstd"}}, false},
        {{{"content-encoding", "gzip, xyz"}}, false},
        {{{"content-encoding", "xyz"}, {"content-encoding", "gzip"}}, false},
        {{{"content-encoding", "gzip;q=1"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Json(c.received).dump());
        EXPECT_EQ(body_decoded(c.received, known), c.decoded);
    }
}

TEST(ResponseHead, ADecodedBodyLosesEncodingAndLength) {
    HeaderPairs received{{"content-encoding", "gzip"}, {"Content-Length", "10"}, {"x", "y"}};
    EXPECT_EQ(response_headers(received, true), Json::parse(R"([["x","y"]])"));
    EXPECT_EQ(response_headers(received, false),
              Json::parse(R"([["content-encoding","gzip"],["content-length","10"],["x","y"]])"));
}

TEST(ResponseHead, NamesOutsideTheTokenGrammarAreDropped) {
    struct Case {
        std::string_view received;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"X-Good", "x-good"}, {"a!#$%&'*+-.^_`|~9", "a!#$%&'*+-.^_`|~9"},
        {"x bad", {}},        {"", {}},
        {"x@at", {}},         {"caf\xe9", {}},
        {"x\tb", {}},         {"(x)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(response_header_name(c.received), c.name);
    }
    Json out = response_headers({{"x bad", "1"}, {"", "2"}, {"ok", "3"}, {"x bad", "4"}}, false);
    EXPECT_EQ(out, Json::parse(R"([["ok","3"]])"));
}

TEST(Http2Events, StreamsAndGoawaysFromCurlsText) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> stream, last;
    };
    const Case cases[] = {
        {"Using Stream ID: 2069 (easy handle 0x55d35f8f0500)\n", 2069, {}},
        {"Using Stream ID: 1 (easy handle 0x1)", 1, {}},
        {"Using Stream ID: x (easy handle 0x1)", {}, {}},
        {"recveived GOAWAY, error=2, last_stream=2067\n", {}, 2067},
        {"received GOAWAY, error=0, last_stream=0", {}, 0u},
        {"received GOAWAY, error=0", {}, {}},
        {"Connection #0 to host 127.0.0.1 left intact", {}, {}},
        {"last_stream=5", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(opened_stream(c.text), c.stream);
        EXPECT_EQ(goaway_last_stream(c.text), c.last);
    }
}

// The ping rule of one connection, on a clock of seconds from when requests became open.
TEST(KeepalivePing, PingsEveryTwentySecondsAndFailsTenSecondsAfterAnUnansweredOne) {
    using namespace std::chrono_literals;
    using Step = KeepalivePing::Step;
    const auto t0 = KeepalivePing::Clock::time_point{} + 1000s;
    struct Event {
        std::chrono::seconds at;
        std::optional<std::chrono::seconds> heard; // when bytes last arrived
        Step step;
        bool send = false; // the ping goes out at `at`
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"nothing before the interval", {{0s, {}, Step::wait}, {19s, 5s, Step::wait}}},
        {"answered pings come every 20 s",
         {{20s, {}, Step::send, true},
          {25s, 21s, Step::wait},
          {39s, 21s, Step::wait},
          {40s, 21s, Step::send, true},
          {49s, 41s, Step::wait},
          {60s, 41s, Step::send}}},
        {"bytes from before the ping are no answer",
         {{20s, 19s, Step::send, true}, {29s, 19s, Step::wait}, {30s, 19s, Step::fail}}},
        {"a ping sent late is timed from when it went out",
         {{20s, {}, Step::send},
          {23s, {}, Step::send, true},
          {32s, {}, Step::wait},
          {33s, {}, Step::fail}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepalivePing ping(t0);
        for (const auto& e : c.events) {
            SCOPED_TRACE(e.at.count());
            auto heard = e.heard ? std::optional(t0 + *e.heard) : std::nullopt;
            EXPECT_EQ(ping.step(t0 + e.at, heard), e.step);
            if (e.send) {
                ping.sent(t0 + e.at);
                EXPECT_EQ(ping.due(), t0 + e.at + KeepalivePing::TIMEOUT);
            }
        }
    }
}

TEST(KeepalivePing, FrameBytes) {
    const PingFrame f = ping_frame(0x0102030405060708);
    const std::uint8_t expected[17] = {0, 0, 8, 6, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(std::equal(std::begin(f.bytes), std::end(f.bytes), std::begin(expected)));
}

TEST(FailureText, JoinsCausesWithoutRepeatsAndWithTheFirstSystemError) {
    struct Case {
        CURLcode code;
        const char* detail;
        int os_errno;
        std::string text;
    };
    const Case cases[] = {
        // curl's own message ends with the code's text, which was said first.
        {CURLE_COULDNT_CONNECT,
         "Failed to connect to h port 1 after 0 ms: Couldn't connect to server", ECONNREFUSED,
         "Couldn't connect to server: Failed to connect to h port 1 after 0 ms: "
         "Connection refused"},
        {CURLE_COULDNT_CONNECT, "Failed to connect to h port 1 after 0 ms: Connection refused",
         ECONNREFUSED,
         "Couldn't connect to server: Failed to connect to h port 1 after 0 ms: "
         "Connection refused"},
        {CURLE_COULDNT_CONNECT, "", ECONNREFUSED, "Couldn't connect to server: Connection refused"},
        // The reset is the cause; the broken pipe of a later write is its consequence.
        {CURLE_SEND_ERROR, "Connection reset by peer", EPIPE,
         "Failed sending data to the peer: Connection reset by peer"},
        {CURLE_RECV_ERROR, "OpenSSL SSL_read: Connection reset by peer, errno 104", ECONNRESET,
         "Failure when receiving data from the peer: OpenSSL SSL_read: Connection reset by "
         "peer, errno 104"},
        {CURLE_SEND_ERROR, "", EPIPE, "Failed sending data to the peer: Broken pipe"},
        {CURLE_OPERATION_TIMEDOUT, "Connection timed out after 20001 milliseconds\n", 0,
         "Timeout was reached: Connection timed out after 20001 milliseconds"},
        {CURLE_HTTP2, nullptr, 0, "Error in the HTTP2 framing layer"},
        {CURLE_HTTP2, "Error in the HTTP2 framing layer", 0, "Error in the HTTP2 framing layer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(curl_failure_causes(c.code, c.detail, c.os_errno), c.text);
    }
}

TEST(FailureText, SystemErrorTexts) {
    EXPECT_TRUE(is_os_error_text("Connection reset by peer"));
    EXPECT_TRUE(is_os_error_text("Broken pipe"));
    EXPECT_FALSE(is_os_error_text("Connection reset"));
    EXPECT_FALSE(is_os_error_text("Couldn't connect to server"));
    EXPECT_FALSE(is_os_error_text(""));
}

} // namespace
} // namespace parvel::http
