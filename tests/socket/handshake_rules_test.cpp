// The handshake's rules and the socket client's limits, which need no connection.
#include <gtest/gtest.h>

#include "socket/client.hpp"
#include "socket/handshake_rules.hpp"

namespace parvel::socket {
namespace {

// The limits a socket gets unless a test shortens them; the tests that wait them out in real
// time carry the label "slow".
TEST(SocketLimits, ShippedValues) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const SocketClientSettings shipped;
    struct Case {
        const char* limit;
        milliseconds value;
        milliseconds expected;
    };
    const Case cases[] = {
        {"connect", shipped.connect_timeout, seconds(20)},
        {"handshake", shipped.handshake_timeout, seconds(30)},
        {"closing", shipped.closing_timeout, seconds(5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.limit;
    }
    EXPECT_EQ(websocket_frame_limit, 16u << 20);
    EXPECT_EQ(websocket_message_limit, 64u << 20);
}

TEST(Subprotocols, OnlyDistinctTokensMayBeOffered) {
    struct Case {
        std::vector<std::string> offered;
        std::optional<std::string> error;
    };
    const std::optional<std::string> fine;
    const std::string invalid = "invalid WebSocket subprotocol";
    const std::string repeated = "repeated WebSocket subprotocol";
    const Case cases[] = {
        {{}, fine},
        {{"chat"}, fine},
        {{"chat", "superchat", "v2.json"}, fine},
        // Every tchar mark, letters and digits.
        {{"!#$%&'*+-.^_`|~09azAZ"}, fine},
        // Case matters: two subprotocols.
        {{"chat", "Chat"}, fine},
        {{"chat", "chat"}, repeated},
        {{"a", "b", "a"}, repeated},
        {{""}, invalid},
        {{"a\r\nX-Injected: yes"}, invalid},
        {{"a\nb"}, invalid},
        {{"a\rb"}, invalid},
        {{std::string("a\0b", 3)}, invalid},
        {{"a\tb"}, invalid},
        {{"a\x7f"}, invalid},
        {{"a b"}, invalid},
        {{"\xc3\xa9"}, invalid},
        {{"a,b"}, invalid},
        {{"a;b"}, invalid},
        {{"a:b"}, invalid},
        {{"\"a\""}, invalid},
        {{"(a)"}, invalid},
        {{"a/b"}, invalid},
        {{"a=b"}, invalid},
        {{"a@b"}, invalid},
        {{"[a]"}, invalid},
        {{"{a}"}, invalid},
        {{"a?"}, invalid},
        {{"a\\b"}, invalid},
        {{"<a>"}, invalid},
        // A bad one is found wherever it stands.
        {{"chat", "super chat"}, invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subprotocols_error(c.offered), c.error) << ::testing::PrintToString(c.offered);
    }
}

TEST(UpgradeAnswer, StatusAcceptKeyAndSubprotocolDecide) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    // RFC 6455's own example.
    ASSERT_EQ(websocket_accept_key(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    struct Case {
        unsigned status;
        std::vector<std::pair<std::string, std::string>> fields;
        std::vector<std::string> offered;
        std::expected<std::string, std::string> outcome;
    };
    const std::vector<std::pair<std::string, std::string>> upgrade = {{"Upgrade", "websocket"},
                                                                      {"Connection", "Upgrade"}};
    auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
        auto all = upgrade;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::pair<std::string, std::string> good_accept{"Sec-WebSocket-Accept",
                                                          "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="};
    const Case cases[] = {
        {101, with({good_accept}), {}, ""},
        {101, with({good_accept, {"Sec-WebSocket-Protocol", "chat"}}), {"x", "chat"}, "chat"},
        {200, with({good_accept}), {}, std::unexpected("the server answered 200 OK")},
        {404, {}, {}, std::unexpected("the server answered 404 Not Found")},
        {599, {}, {}, std::unexpected("the server answered 599 <unknown status code>")},
        {101, with({}), {}, std::unexpected("the server answered with a wrong accept key")},
        {101,
         with({{"Sec-WebSocket-Accept", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo"}}),
         {},
         std::unexpected("the server answered with a wrong accept key")},
        {101,
         with({good_accept, {"Sec-WebSocket-Protocol", "chat"}}),
         {},
         std::unexpected("unexpected subprotocol chat")},
        {101, with({good_accept}), {"chat"}, std::unexpected("unexpected subprotocol ")},
        // Compared byte for byte.
        {101,
         with({good_accept, {"Sec-WebSocket-Protocol", "Chat"}}),
         {"chat"},
         std::unexpected("unexpected subprotocol Chat")},
        {101,
         {{"Connection", "Upgrade"}, good_accept},
         {},
         std::unexpected("error upgrading the connection: The WebSocket handshake Upgrade field "
                         "is missing the websocket token")},
    };
    for (const auto& c : cases) {
        AnswerHead head;
        head.result(c.status);
        head.version(11);
        for (const auto& [name, value] : c.fields) {
            head.insert(name, value);
        }
        EXPECT_EQ(check_upgrade_answer(head, key, c.offered), c.outcome) << c.status;
    }
}

TEST(WebSocketKey, IsFreshBase64OfSixteenBytes) {
    auto key = make_websocket_key();
    EXPECT_EQ(key.size(), 24u);
    EXPECT_TRUE(key.ends_with("==")) << key;
    EXPECT_NE(key, make_websocket_key());
}

} // namespace
} // namespace parvel::socket
