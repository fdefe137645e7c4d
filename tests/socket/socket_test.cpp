// The WebSocket bridge through the host, against a real WebSocket server on loopback.
#include <gtest/gtest.h>

#include "peer_fixture.hpp"
#include "support/headless.hpp"

namespace parvel::testing {
namespace {

class SocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer = new SocketPeer(); }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }

    Headless start() {
        return Headless({.args = {"--data-dir", dir.path().string(), "--api-origin", peer->origin(),
                                  "--ca-file", peer->ca_file()}});
    }

    // Opens socket `id` (its events arrive on channel `id`) and answers the call's answer.
    static Json open(Headless& host, std::uint32_t id, std::string_view path,
                     std::vector<std::string> protocols = {}) {
        return host.call(
            "socket_open",
            {{"id", id}, {"url", peer->wss(path)}, {"protocols", protocols}, {"events", id}});
    }

    // Waits for the next message on channel `id`: the JSON event, or {"raw": base64}.
    static Json next_event(Headless& host, std::uint32_t id,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        Json line = host.wait_for(
            [id](const Json& l) { return l.contains("channel") && l["channel"] == id; }, timeout);
        return line.contains("json") ? line["json"] : Json{{"raw", line["raw"]}};
    }

    // Every event of socket `id` up to and including "close".
    static std::vector<Json>
    events_until_close(Headless& host, std::uint32_t id,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        std::vector<Json> out;
        do {
            out.push_back(next_event(host, id, timeout));
        } while (out.back().value("t", "") != "close");
        return out;
    }

    static Json close_event(int code, const char* reason = "") {
        return {{"t", "close"}, {"code", code}, {"reason", reason}};
    }
    static Json error_event(const std::string& message) {
        return {{"t", "error"}, {"message", message}};
    }

    static SocketPeer* peer;
    TempDir dir;
};

SocketPeer* SocketTest::peer = nullptr;

TEST_F(SocketTest, FailedHandshakesReportOneErrorThenClose1006) {
    struct Case {
        const char* path;
        std::vector<std::string> protocols;
        std::string error;
    };
    const Case cases[] = {
        {"/status200", {}, "the server answered 200 OK"},
        {"/status599", {}, "the server answered 599 <unknown status code>"},
        // A refusal is known from its head: a body that never ends is not waited for.
        {"/status200-stalled", {}, "the server answered 200 OK"},
        {"/status404-open", {}, "the server answered 404 Not Found"},
        // An answer head over the HTTP bridge's 300 KiB.
        {"/padded/310", {}, "error upgrading the connection: header limit exceeded"},
        {"/no-accept", {}, "the server answered with a wrong accept key"},
        {"/wrong-accept", {}, "the server answered with a wrong accept key"},
        {"/protocol-other", {}, "unexpected subprotocol other"},
        {"/protocol-other", {"chat"}, "unexpected subprotocol other"},
        {"/protocol-none", {"chat"}, "unexpected subprotocol "},
        {"/hop/5", {}, "error following redirect: too many redirects"},
        {"/redirect-foreign",
         {},
         "error following redirect: redirect to a host outside of the app"},
    };
    auto host = start();
    std::uint32_t id = 100;
    for (const auto& c : cases) {
        ++id;
        EXPECT_EQ(open(host, id, c.path, c.protocols)["ok"], nullptr) << c.path;
        EXPECT_EQ(events_until_close(host, id),
                  (std::vector<Json>{error_event(c.error), close_event(1006)}))
            << c.path;
    }
    // The refused redirect never reached its target.
    for (const auto& upgrade : peer->log("upgrade")) {
        EXPECT_NE(upgrade, "/foreign");
    }
}

// Each way a certificate can fail is named, in the socket's error as in the HTTP bridge's
// failure for the same server (whose words, curl's, differ only for the host name).
TEST_F(SocketTest, CertificateFailuresNameTheirCause) {
    struct Case {
        const char* kind;
        const char* cause;
        const char* http_cause;
    };
    const Case cases[] = {
        {"selfSigned", "self-signed certificate", "self-signed certificate"},
        {"unknownCa", "unable to get local issuer certificate",
         "unable to get local issuer certificate"},
        {"wrongHost", "hostname mismatch",
         "no alternative certificate subject name matches target host name"},
        {"expired", "certificate has expired", "certificate has expired"},
    };
    for (const auto& c : cases) {
        const std::string wss = peer->bad_tls_wss(c.kind);
        const std::string origin = "https" + wss.substr(3, wss.rfind('/') - 3);
        Headless host({.args = {"--data-dir", dir.path().string(), "--api-origin", origin,
                                "--ca-file", peer->ca_file()}});
        ASSERT_EQ(
            host.call("socket_open",
                      {{"id", 1}, {"url", wss}, {"protocols", Json::array()}, {"events", 1}})["ok"],
            nullptr)
            << c.kind;
        auto events = events_until_close(host, 1);
        ASSERT_EQ(events.size(), 2u) << c.kind;
        const std::string text = events[0].value("message", "");
        EXPECT_TRUE(text.starts_with("error sending request: tls handshake error: ")) << text;
        EXPECT_TRUE(text.ends_with(std::string(": ") + c.cause)) << text;
        EXPECT_EQ(events[1], close_event(1006)) << c.kind;

        auto http = host.call("http_request", {{"request",
                                                {{"id", 2},
                                                 {"url", origin + "/"},
                                                 {"method", "GET"},
                                                 {"headers", Json::array()},
                                                 {"body", {{"kind", "none"}}}}}});
        EXPECT_NE(http.value("err", "").find(c.http_cause), std::string::npos)
            << c.kind << ": " << http.dump();
    }
}

TEST_F(SocketTest, OpensWithTheNegotiatedProtocolAndOurHeaders) {
    auto host = start();
    open(host, 1, "/protocol-none");
    EXPECT_EQ(next_event(host, 1), Json({{"t", "open"}, {"protocol", ""}}));
    open(host, 2, "/protocol-first", {"chat", "superchat"});
    EXPECT_EQ(next_event(host, 2), Json({{"t", "open"}, {"protocol", "chat"}}));
    // Five redirects within the API origin are followed.
    open(host, 3, "/hop/4");
    EXPECT_EQ(next_event(host, 3), Json({{"t", "open"}, {"protocol", ""}}));

    Json request;
    peer->log("upgrade");
    for (const auto& line : peer->process().lines()) {
        if (line.value("upgrade", "") == "/protocol-first") {
            request = line["headers"];
        }
    }
    ASSERT_TRUE(request.is_array());
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i + 1 < request.size(); i += 2) {
        names.push_back(request[i]);
        values[request[i]] = request[i + 1];
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Connection", "Upgrade",
                                               "Sec-WebSocket-Version", "Sec-WebSocket-Key",
                                               "Sec-WebSocket-Protocol", "User-Agent", "Accept"}));
    EXPECT_EQ(values["Host"], "localhost:" + std::to_string(peer->port()));
    EXPECT_EQ(values["Connection"], "Upgrade");
    EXPECT_EQ(values["Sec-WebSocket-Protocol"], "chat, superchat");
    EXPECT_EQ(values["User-Agent"], host_user_agent());
    EXPECT_EQ(values["Accept"], "*/*");
    EXPECT_EQ(values["Sec-WebSocket-Key"].size(), 24u);
}

TEST_F(SocketTest, AnswerHeadsUpToTheHttpLimitOpen) {
    auto host = start();
    std::uint32_t id = 0;
    for (const char* path : {"/padded/10", "/padded/290"}) {
        open(host, ++id, path);
        EXPECT_EQ(next_event(host, id), Json({{"t", "open"}, {"protocol", ""}})) << path;
        host.call("socket_send", {{"id", id}, {"text", path}});
        EXPECT_EQ(next_event(host, id), Json({{"t", "text"}, {"data", path}})) << path;
    }
}

TEST_F(SocketTest, FramesSentWithTheAnswerAreNotLost) {
    auto host = start();
    open(host, 1, "/frames-with-answer");
    EXPECT_EQ(events_until_close(host, 1), (std::vector<Json>{{{"t", "open"}, {"protocol", ""}},
                                                              {{"t", "text"}, {"data", "hello"}},
                                                              close_event(1000, "ok")}));
}

TEST_F(SocketTest, UnsafeSubprotocolsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        std::vector<std::string> protocols;
        std::string error;
    };
    const Case cases[] = {
        {{"a\r\nX-Injected: yes"}, "invalid WebSocket subprotocol"},
        {{"chat", "a\r\nCookie: stolen=1"}, "invalid WebSocket subprotocol"},
        {{"a\nOrigin: https://evil.example"}, "invalid WebSocket subprotocol"},
        {{"\xc3\xa9"}, "invalid WebSocket subprotocol"},
        {{"a b"}, "invalid WebSocket subprotocol"},
        {{""}, "invalid WebSocket subprotocol"},
        {{"chat", "chat"}, "repeated WebSocket subprotocol"},
    };
    auto host = start();
    std::uint32_t id = 0;
    for (const auto& c : cases) {
        ++id;
        EXPECT_EQ(host.call_error("socket_open", {{"id", id},
                                                  {"url", peer->wss("/echo?refused")},
                                                  {"protocols", c.protocols},
                                                  {"events", id}}),
                  c.error)
            << Json(c.protocols).dump();
    }
    // Subprotocols differing in case only are two; they go out as offered.
    open(host, ++id, "/protocol-first", {"Chat", "chat"});
    EXPECT_EQ(next_event(host, id), Json({{"t", "open"}, {"protocol", "Chat"}}));
    for (const auto& l : host.lines()) {
        EXPECT_FALSE(l.contains("channel") && l["channel"] != id) << l.dump();
    }
    for (const auto& upgrade : peer->log("upgrade")) {
        EXPECT_NE(upgrade, "/echo?refused") << "a refused socket reached the server";
    }
}

TEST_F(SocketTest, CarriesTextAndBinaryMessagesUnchanged) {
    auto host = start();
    open(host, 1, "/echo");
    ASSERT_EQ(next_event(host, 1)["t"], "open");
    host.call("socket_send", {{"id", 1}, {"text", "hi \u2603 \"quoted\""}});
    EXPECT_EQ(next_event(host, 1), Json({{"t", "text"}, {"data", "hi \u2603 \"quoted\""}}));
    host.call("socket_send", {{"id", 1}, {"text", ""}});
    EXPECT_EQ(next_event(host, 1), Json({{"t", "text"}, {"data", ""}}));

    open(host, 2, "/text");
    EXPECT_EQ(next_event(host, 2)["t"], "open");
    EXPECT_EQ(next_event(host, 2), Json({{"t", "text"}, {"data", "hello \u2603"}}));
    open(host, 3, "/binary3");
    EXPECT_EQ(next_event(host, 3)["t"], "open");
    EXPECT_EQ(next_event(host, 3), Json({{"raw", "AQID"}})) << "three raw bytes, not JSON";
}

TEST_F(SocketTest, CloseCodesFromEitherSide) {
    auto host = start();
    // Our close is answered with the server's own close frame.
    open(host, 1, "/echo");
    ASSERT_EQ(next_event(host, 1)["t"], "open");
    host.call("socket_close", {{"id", 1}, {"code", 1000}, {"reason", "done"}});
    EXPECT_EQ(next_event(host, 1), close_event(1000, "done"));
    // The server closes first, with and without a code.
    open(host, 2, "/close-4000");
    EXPECT_EQ(events_until_close(host, 2),
              (std::vector<Json>{{{"t", "open"}, {"protocol", ""}}, close_event(4000, "bye")}));
    open(host, 3, "/close-no-code");
    EXPECT_EQ(events_until_close(host, 3),
              (std::vector<Json>{{{"t", "open"}, {"protocol", ""}}, close_event(1005)}));
    // Closing while connecting ends with 1006 and no error.
    open(host, 4, "/silent");
    host.call("socket_close", {{"id", 4}, {"code", 1000}, {"reason", ""}});
    EXPECT_EQ(events_until_close(host, 4), std::vector<Json>{close_event(1006)});

    bool seen = false;
    for (const auto& closed : peer->log("closed")) {
        if (closed["path"] == "/echo" && closed["code"] == 1000 && closed["reason"] == "done") {
            seen = true;
        }
    }
    EXPECT_TRUE(seen) << "the server got our close frame with its code and reason";
}

TEST_F(SocketTest, ReadErrorsEndTheSocket) {
    struct Case {
        const char* path;
        std::string error;
    };
    const Case cases[] = {
        {"/bad-utf8", "The WebSocket frame payload was not valid utf8"},
        {"/big-frame", "The WebSocket frame exceeded the locally configured limit"},
        {"/big-message", "The WebSocket message exceeded the locally configured limit"},
    };
    auto host = start();
    std::uint32_t id = 0;
    for (const auto& c : cases) {
        open(host, ++id, c.path);
        EXPECT_EQ(events_until_close(host, id, std::chrono::seconds(60)),
                  (std::vector<Json>{
                      {{"t", "open"}, {"protocol", ""}}, error_event(c.error), close_event(1006)}))
            << c.path;
    }
    // A frame exactly at the limit is fine.
    open(host, ++id, "/frame-at-limit");
    EXPECT_EQ(next_event(host, id)["t"], "open");
    EXPECT_EQ(next_event(host, id, std::chrono::seconds(60))["raw"].get<std::string>().size(),
              (16u << 20) / 3 * 4 + 4);
    EXPECT_EQ(next_event(host, id), Json({{"t", "text"}, {"data", "after"}}));
}

TEST_F(SocketTest, PageLoadClosesOpenSocketsWith1001) {
    auto host = start();
    open(host, 7, "/echo");
    ASSERT_EQ(next_event(host, 7)["t"], "open");
    open(host, 8, "/silent");
    host.send({{"page", "load"}});
    // The open one says goodbye properly; the connecting one is dropped.
    EXPECT_EQ(next_event(host, 7), close_event(1001));
    EXPECT_EQ(next_event(host, 8), close_event(1006));
    peer->process().wait_for([](const Json& l) {
        return l.contains("closed") && l["closed"]["path"] == "/echo" &&
               l["closed"]["code"] == 1001;
    });
}

TEST_F(SocketTest, RefusedUrlsAndUnknownIdsChangeNothing) {
    auto host = start();
    const std::string port = std::to_string(peer->port());
    EXPECT_EQ(host.call_error("socket_open", {{"id", 1},
                                              {"url", "ws://localhost:" + port + "/echo"},
                                              {"protocols", Json::array()},
                                              {"events", 1}}),
              "blocked: localhost is not an Parvel host");
    EXPECT_EQ(
        host.call_error("socket_open",
                        {{"id", 1}, {"url", "/echo"}, {"protocols", Json::array()}, {"events", 1}}),
        "invalid url: relative URL without a base");
    EXPECT_EQ(host.call("socket_send", {{"id", 99}, {"text", "x"}})["ok"], nullptr);
    EXPECT_EQ(host.call("socket_close", {{"id", 99}, {"code", 1000}, {"reason", ""}})["ok"],
              nullptr);
    host.call("desktop_state");
    for (const auto& l : host.lines()) {
        EXPECT_FALSE(l.contains("channel")) << l.dump();
    }
}

// The shipped closing and handshake limits waited out in real time, through the host. Their
// values are held in SocketLimits (socket_rules_tests) and the branches with short limits in
// SocketsLoad; these run in the full run only (label "slow").
class SocketRealWaits : public SocketTest {};

TEST_F(SocketRealWaits, UnansweredCloseGivesUpAfterFiveSeconds) {
    auto host = start();
    open(host, 1, "/no-close-reply");
    ASSERT_EQ(next_event(host, 1)["t"], "open");
    auto started = std::chrono::steady_clock::now();
    host.call("socket_close", {{"id", 1}, {"code", 1000}, {"reason", "bye"}});
    EXPECT_EQ(next_event(host, 1, std::chrono::seconds(20)), close_event(1006));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
}

TEST_F(SocketRealWaits, SilentServerTimesOutAfterThirtySeconds) {
    auto host = start();
    auto started = std::chrono::steady_clock::now();
    open(host, 1, "/silent");
    EXPECT_EQ(events_until_close(host, 1, std::chrono::seconds(45)),
              (std::vector<Json>{error_event("handshake timed out"), close_event(1006)}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(29));
}

} // namespace
} // namespace parvel::testing
