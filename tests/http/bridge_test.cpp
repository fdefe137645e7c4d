// The HTTP bridge end to end: parvel-headless against the loopback servers of tests/peers.

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "peers.hpp"
#include "support/headless.hpp"

namespace parvel::testing {
namespace {

constexpr const char* web_origin = "https://app.parvel.test";

class HttpBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs_ = new TempDir();
        peers_ = new PeerServers(certs_->path());
    }
    static void TearDownTestSuite() {
        delete peers_;
        delete certs_;
    }

    void SetUp() override { host_ = start_host(); }

    std::unique_ptr<Headless> start_host(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--data-dir",   data_.path().string(),
                                      "--api-origin", peers_->api_origins(),
                                      "--web-origin", web_origin,
                                      "--ca-file",    peers_->ca_file().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Headless>(HeadlessOptions{.args = args,
                                                          .launch = {"--hidden"},
                                                          .env = {{"https_proxy", std::nullopt},
                                                                  {"HTTPS_PROXY", std::nullopt},
                                                                  {"all_proxy", std::nullopt},
                                                                  {"ALL_PROXY", std::nullopt}}});
    }

    static std::string url(const std::string& server, const std::string& path) {
        return peers_->origin(server) + path;
    }

    static Json outgoing(std::uint32_t id, const std::string& u, const std::string& method = "GET",
                         Json headers = Json::array(), Json body = {{"kind", "none"}}) {
        return Json{
            {"request",
             {{"id", id}, {"url", u}, {"method", method}, {"headers", headers}, {"body", body}}}};
    }

    Json request(std::uint32_t id, const std::string& u, const std::string& method = "GET",
                 Json headers = Json::array(), Json body = {{"kind", "none"}}) {
        return host_->call("http_request", outgoing(id, u, method, headers, body));
    }

    // Sends a call without waiting; its answer is picked up with `answer`.
    long long start(const std::string& command, Json args) {
        long long id = next_call_++;
        host_->send(Json{{"id", id}, {"cmd", command}, {"args", std::move(args)}});
        return id;
    }
    long long start_write(std::uint32_t target, std::string_view bytes) {
        long long id = next_call_++;
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        host_->send(Json{{"id", id},
                         {"cmd", "http_write"},
                         {"raw", base64_encode(data)},
                         {"headers", {{"x-id", std::to_string(target)}}}});
        return id;
    }
    Json answer(long long call, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return host_->wait_for([call](const Json& l) { return l.value("id", -1LL) == call; },
                               timeout);
    }

    Json write(std::uint32_t target, std::string_view bytes) {
        return host_->call_raw("http_write", bytes, {{"x-id", std::to_string(target)}});
    }

    // One http_read: the data and the flag byte, or the error text.
    struct Read {
        std::string data;
        int flag = -1;
        std::string error;
    };
    Read read(std::uint32_t id) { return decode_read(host_->call("http_read", {{"id", id}})); }
    static Read decode_read(const Json& answer) {
        Read r;
        if (answer.contains("err")) {
            r.error = answer["err"].get<std::string>();
            return r;
        }
        auto bytes = base64_decode(answer.at("raw").get<std::string>());
        EXPECT_TRUE(bytes && !bytes->empty());
        r.data.assign(bytes->begin(), bytes->end() - 1);
        r.flag = bytes->back();
        return r;
    }
    std::string read_all(std::uint32_t id) {
        std::string out;
        for (;;) {
            Read r = read(id);
            EXPECT_EQ(r.error, "");
            if (!r.error.empty()) {
                return out;
            }
            out += r.data;
            if (r.flag == 1) {
                return out;
            }
        }
    }
    // The body of a request that must succeed.
    std::string body_of(std::uint32_t id, const Json& head) {
        EXPECT_TRUE(head.contains("ok")) << head.dump();
        return head.contains("ok") && head["ok"]["readable"] == true ? read_all(id) : "";
    }
    // The headers the echo server saw, lower-cased names, in order.
    static Json seen_headers(const std::string& echo) { return Json::parse(echo)["headers"]; }
    static std::vector<std::string> values(const Json& pairs, const std::string& name) {
        std::vector<std::string> out;
        for (const auto& p : pairs) {
            if (p[0] == name) {
                out.push_back(p[1].get<std::string>());
            }
        }
        return out;
    }
    // An id without a record answers "aborted" to a read.
    bool has_record(std::uint32_t id) { return read(id).error != "aborted"; }

    static TempDir* certs_;
    static PeerServers* peers_;
    TempDir data_;
    std::unique_ptr<Headless> host_;
    long long next_call_ = 1'000'000;
};

TempDir* HttpBridge::certs_ = nullptr;
PeerServers* HttpBridge::peers_ = nullptr;

TEST_F(HttpBridge, RequestsOverBothProtocolsWithHeadAndBody) {
    for (auto [server, version] : {std::pair{"h1", "1.1"}, std::pair{"h2", "2.0"}}) {
        SCOPED_TRACE(server);
        auto head = request(7, url(server, "/echo?x=1"), "POST", Json::array(),
                            {{"kind", "text"}, {"text", "héllo"}});
        ASSERT_TRUE(head.contains("ok")) << head.dump();
        const Json& ok = head["ok"];
        EXPECT_EQ(ok["status"], 200);
        EXPECT_EQ(ok["reason"], "OK");
        EXPECT_EQ(ok["url"], url(server, "/echo?x=1"));
        EXPECT_EQ(ok["redirected"], false);
        EXPECT_EQ(ok["readable"], true);
        Json echo = Json::parse(read_all(7));
        EXPECT_EQ(echo["version"], version);
        EXPECT_EQ(echo["method"], "POST");
        EXPECT_EQ(echo["length"], 6); // UTF-8 bytes of the text
        EXPECT_EQ(values(echo["headers"], "content-length"), std::vector<std::string>{"6"});
        EXPECT_FALSE(has_record(7)) << "the last read removes the record";
    }
}

TEST_F(HttpBridge, HeaderRulesAsTheServerSeesThem) {
    Json given = Json::array({{"Cookie", "c=1"},
                              {"REFERER", "https://x"},
                              {"Host", "evil"},
                              {"connection", "close"},
                              {"Content-Length", "999"},
                              {"transfer-encoding", "chunked"},
                              {"Accept-Encoding", "br"},
                              {"origin", "https://elsewhere"},
                              {"X-Twice", "one"},
                              {"x-twice", "two"},
                              {"X-Empty", ""}});
    Json echo = Json::parse(body_of(1, request(1, url("h1", "/echo"), "GET", given)));
    Json seen = echo["headers"];
    for (const char* owned : {"cookie", "referer", "connection", "transfer-encoding", "origin"}) {
        EXPECT_TRUE(values(seen, owned).empty()) << owned;
    }
    EXPECT_EQ(values(seen, "host"),
              std::vector<std::string>{"127.0.0.1:" + std::to_string(peers_->port("h1"))});
    EXPECT_TRUE(values(seen, "content-length").empty());
    EXPECT_EQ(values(seen, "accept-encoding"), std::vector<std::string>{"gzip"});
    EXPECT_EQ(values(seen, "x-twice"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(values(seen, "x-empty"), std::vector<std::string>{""});
    EXPECT_EQ(values(seen, "user-agent"), std::vector<std::string>{host_user_agent()});
    EXPECT_EQ(values(seen, "accept"), std::vector<std::string>{"*/*"});

    // The client's own user agent, accept and language win over the defaults.
    Json own =
        Json::array({{"User-Agent", "mine"}, {"Accept", "text/plain"}, {"Accept-Language", "de"}});
    seen = seen_headers(body_of(2, request(2, url("h2", "/echo"), "GET", own)));
    EXPECT_EQ(values(seen, "user-agent"), std::vector<std::string>{"mine"});
    EXPECT_EQ(values(seen, "accept"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(values(seen, "accept-language"), std::vector<std::string>{"de"});
}

TEST_F(HttpBridge, LanguageFollowsTheInterface) {
    for (const char* language : {"ru", "en"}) {
        ASSERT_TRUE(host_->call("set_language", {{"language", language}}).contains("ok"));
        auto seen = seen_headers(body_of(3, request(3, url("h1", "/echo"))));
        EXPECT_EQ(values(seen, "accept-language"), std::vector<std::string>{language});
    }
}

TEST_F(HttpBridge, OriginOnlyOnAuthPathsWithTheWebAppOrigin) {
    struct Case {
        std::string path;
        std::string value;
        bool sent;
    };
    const Case cases[] = {
        {"/v1/auth/register", web_origin, true},
        {"/v1/auth/email/verify?code=1", web_origin, true},
        {"/v1/auth/email/resend", web_origin, true},
        {"/v1/auth/password/reset/request", web_origin, true},
        {"/v1/auth/password/reset/confirm", web_origin, true},
        {"/v1/auth/register/", web_origin, false},
        {"/v1/other", web_origin, false},
        {"/v1/auth/register", "https://elsewhere", false},
        {"/v1/auth/register", std::string(web_origin) + "/", false},
    };
    std::uint32_t id = 100;
    // The servers echo any path whose query names "echo".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.value);
        ++id;
        std::string target =
            url("h2", c.path) + (c.path.find('?') == std::string::npos ? "?echo" : "&echo");
        auto seen = seen_headers(
            body_of(id, request(id, target, "POST", Json::array({{"Origin", c.value}}))));
        EXPECT_EQ(values(seen, "origin").size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(values(seen, "origin")[0], web_origin);
        }
    }
}

TEST_F(HttpBridge, RequestsRefusedBeforeSendingLeaveNoRecord) {
    struct Case {
        std::string url;
        std::string method;
        Json headers;
        std::string error;
    };
    const Case cases[] = {
        {"/relative", "GET", Json::array(), "invalid url: relative URL without a base"},
        {"https://", "GET", Json::array(), "invalid url: empty host"},
        {peers_->origin("foreign") + "/hit", "GET", Json::array(),
         "blocked: 127.0.0.1 is not an Parvel host"},
        {"http://127.0.0.1:" + std::to_string(peers_->port("h1")) + "/echo", "GET", Json::array(),
         "blocked: 127.0.0.1 is not an Parvel host"},
        {url("h1", "/echo"), "GE T", Json::array(), "invalid HTTP method"},
        {url("h1", "/echo"), "", Json::array(), "invalid HTTP method"},
        {url("h1", "/echo"), "GET", Json::array({{"Bad Name", "x"}}), "invalid HTTP header name"},
        {url("h1", "/echo"), "GET", Json::array({{"", "x"}}), "invalid HTTP header name"},
        {url("h1", "/echo"), "GET", Json::array({{"x-a", "caf\u00e9"}}),
         "failed to parse header value"},
        {url("h1", "/echo"), "GET", Json::array({{"x-a", "a\nb"}}), "failed to parse header value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.method + " " + c.headers.dump());
        auto head = request(40, c.url, c.method, c.headers);
        EXPECT_EQ(head.value("err", ""), c.error);
        EXPECT_FALSE(has_record(40));
    }

    // What the argument schema cannot say is refused in the shell's own words.
    const std::string prefix = "invalid argument \"request\" of command \"http_request\": ";
    EXPECT_EQ(
        request(42, url("h1", "/echo"), "POST", Json::array(), {{"kind", "text"}}).value("err", ""),
        prefix + "member \"body\": missing member \"text\"");
    EXPECT_EQ(
        request(42, url("h1", "/echo"), "POST", Json::array(), {{"kind", "stream"}, {"length", -1}})
            .value("err", ""),
        prefix + "member \"body\": member \"length\": expected an integer from 0 to "
                 "18446744073709551615, found -1");
    EXPECT_TRUE(request(42, url("h1", "/echo"), "GET", Json::array(), {{"kind", "gzip"}})
                    .value("err", "")
                    .starts_with(prefix));
}

TEST_F(HttpBridge, ResponseHeadRules) {
    auto head = request(1, url("h1", "/status/404"));
    EXPECT_EQ(head["ok"]["status"], 404);
    EXPECT_EQ(head["ok"]["reason"], "Not Found");
    EXPECT_EQ(read_all(1), "status 404");
    head = request(2, url("h2", "/status/599"));
    EXPECT_EQ(head["ok"]["status"], 599);
    EXPECT_EQ(head["ok"]["reason"], "");
    (void)read_all(2);

    head = request(3, url("h1", "/cookies"));
    Json headers = head["ok"]["headers"];
    EXPECT_TRUE(values(headers, "set-cookie").empty());
    EXPECT_EQ(values(headers, "x-multi"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(values(headers, "x-latin"), std::vector<std::string>{"caf\u00e9"});
    EXPECT_EQ(values(headers, "x-mixed-case"), std::vector<std::string>{"yes"});
    for (const auto& pair : headers) {
        auto name = pair[0].get<std::string>();
        EXPECT_EQ(name, Json(name).get<std::string>());
        for (char c : name) {
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
        }
    }
    (void)read_all(3);

    // Bodies that cannot be read: the record is gone when the head arrives.
    for (auto [path, method] : {std::pair{"/echo", "HEAD"}, std::pair{"/status/204", "GET"},
                                std::pair{"/status/304", "GET"}}) {
        SCOPED_TRACE(path);
        head = request(4, url("h2", path), method);
        EXPECT_EQ(head["ok"]["readable"], false);
        EXPECT_FALSE(has_record(4));
    }
}

// The same response-head limit as the WebSocket handshake: heads of about 1 KiB a header field.
TEST_F(HttpBridge, ResponseHeadsUpToTheSharedLimit) {
    struct Case {
        const char* server;
        const char* path;
        bool fits;
    };
    const Case cases[] = {
        {"h1", "/padded/10", true},
        {"h1", "/padded/290", true},
        {"h1", "/padded/310", false},
    };
    std::uint32_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto head = request(id, url(c.server, c.path));
        if (c.fits) {
            ASSERT_TRUE(head.contains("ok")) << head.dump().substr(0, 300);
            EXPECT_EQ(head["ok"]["status"], 200);
            EXPECT_EQ(read_all(id), "ok");
        } else {
            EXPECT_EQ(head.value("err", ""),
                      "error sending request: the response head is larger than 307200 bytes");
        }
        EXPECT_FALSE(has_record(id));
        ++id;
    }
}

TEST_F(HttpBridge, EmptyBodyReadsAsOneFlagByte) {
    auto head = request(5, url("h1", "/bytes/0"));
    ASSERT_EQ(head["ok"]["readable"], true);
    Read r = read(5);
    EXPECT_EQ(r.data, "");
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(read(5).error, "aborted");
}

TEST_F(HttpBridge, GzipBodiesArriveDecoded) {
    for (const char* server : {"h1", "h2"}) {
        SCOPED_TRACE(server);
        auto head = request(6, url(server, "/gzip/20000"));
        Json headers = head["ok"]["headers"];
        EXPECT_TRUE(values(headers, "content-encoding").empty());
        EXPECT_TRUE(values(headers, "content-length").empty());
        std::string expected;
        for (int i = 0; i < 20000; ++i) {
            expected += "gzip body ";
        }
        EXPECT_EQ(read_all(6), expected);
    }
}

TEST_F(HttpBridge, EveryDecodedCodingLeavesTheHeadLikeGzip) {
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        expected += "encoded body ";
    }
    std::uint32_t id = 60;
    // The Windows build's curl decodes what zlib does; brotli is not built for it.
    std::vector<const char*> codings{"gzip", "deflate"};
    if (host_os() != "Windows") {
        codings.push_back("br");
    }
    for (const char* server : {"h1", "h2"}) {
        for (const char* coding : codings) {
            SCOPED_TRACE(std::string(server) + " " + coding);
            auto head = request(++id, url(server, std::string("/encoded/") + coding));
            ASSERT_TRUE(head.contains("ok")) << head.dump();
            Json headers = head["ok"]["headers"];
            EXPECT_TRUE(values(headers, "content-encoding").empty()) << headers.dump();
            EXPECT_TRUE(values(headers, "content-length").empty()) << headers.dump();
            EXPECT_EQ(read_all(id), expected);
        }
    }
}

// A coding the client cannot undo reaches the web client as it came, described by its head; so
// does the head of an answer whose body nobody decodes.
TEST_F(HttpBridge, BodiesTheClientDoesNotDecodeKeepTheirCodingAndLength) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "encoded body ";
    }
    std::uint32_t id = 80;
    for (const char* server : {"h1", "h2"}) {
        struct Case {
            std::string coding;
            bool plain; // the body's bytes are the text itself
        };
        const Case cases[] = {{"xyz", true}, {"gzip,xyz", false}, {"xyz,gzip", false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(server) + " " + c.coding);
            auto head = request(++id, url(server, "/encoded/" + c.coding));
            ASSERT_TRUE(head.contains("ok")) << head.dump();
            Json headers = head["ok"]["headers"];
            EXPECT_EQ(values(headers, "content-encoding"), std::vector<std::string>{c.coding});
            const auto length = values(headers, "content-length");
            ASSERT_EQ(length.size(), 1u) << headers.dump();
            const std::string body = read_all(id);
            EXPECT_EQ(std::to_string(body.size()), length[0]);
            if (c.plain) {
                EXPECT_EQ(body, text);
            } else {
                EXPECT_NE(body.find('\x1f'), std::string::npos) << "not the gzip bytes";
            }
        }
        SCOPED_TRACE("HEAD");
        auto head = request(++id, url(server, "/encoded/gzip"), "HEAD");
        ASSERT_TRUE(head.contains("ok")) << head.dump();
        EXPECT_EQ(values(head["ok"]["headers"], "content-encoding"),
                  std::vector<std::string>{"gzip"});
        EXPECT_EQ(values(head["ok"]["headers"], "content-length").size(), 1u);
    }
}

// Bursts of parallel requests as a page sends them (every request, then every read) reuse the
// HTTP/1.1 connections the first burst opened: the pool keeps every one the per-host cap
// allows. curl's own default kept four per transfer still in its hands, and these bursts
// opened 64 connections.
TEST_F(HttpBridge, ParallelBurstsReuseTheirConnections) {
    auto connections = [&](std::uint32_t id) {
        return Json::parse(body_of(id, request(id, url("h1", "/connections"))))["h1"].get<int>();
    };
    std::uint32_t id = 5000;
    const int before = connections(++id);
    for (int burst = 0; burst < 17; ++burst) {
        std::vector<std::pair<std::uint32_t, long long>> calls;
        for (int i = 0; i < 50; ++i) {
            ++id;
            calls.emplace_back(id, start("http_request", outgoing(id, url("h1", "/bytes/1000"))));
        }
        for (auto [target, call] : calls) {
            ASSERT_TRUE(answer(call).contains("ok"));
        }
        for (auto [target, call] : calls) {
            ASSERT_EQ(read_all(target).size(), 1000u);
        }
    }
    EXPECT_LE(connections(++id) - before, 16) << "opened";
}

TEST_F(HttpBridge, HeaderNamesOutsideTheTokenGrammarAreDropped) {
    auto head = request(70, url("raw", "/bad-names"));
    ASSERT_TRUE(head.contains("ok")) << head.dump();
    EXPECT_EQ(head["ok"]["headers"], Json::parse(R"([["x-good","2"],["content-length","5"]])"));
    EXPECT_EQ(read_all(70), "hello");
}

TEST_F(HttpBridge, RedirectsFollowTheHostPolicy) {
    // Five redirects pass, the sixth is refused.
    auto head = request(1, url("h1", "/redirect/5/302"));
    ASSERT_TRUE(head.contains("ok")) << head.dump();
    EXPECT_EQ(head["ok"]["url"], url("h1", "/redirect/0/302"));
    EXPECT_EQ(head["ok"]["redirected"], true);
    EXPECT_EQ(Json::parse(read_all(1))["path"], "/redirect/0/302");
    EXPECT_EQ(request(2, url("h2", "/redirect/6/302")).value("err", ""),
              "error following redirect: too many redirects");
    EXPECT_FALSE(has_record(2));

    // A redirect to another origin is refused before anything is sent there.
    EXPECT_EQ(request(3, url("h1", "/redirect-foreign")).value("err", ""),
              "error following redirect: redirect to a host outside of the app");
    EXPECT_EQ(Json::parse(body_of(4, request(4, url("h1", "/hits"))))["hits"], 0);

    // Method and body rules: 303 and a POST's 301/302 become GET without the body; 307 and 308
    // send the same method and body again.
    struct Case {
        int code;
        std::string method;
        std::string expect_method;
        int expect_length;
    };
    const Case cases[] = {{301, "POST", "GET", 0},  {302, "POST", "GET", 0},
                          {303, "PUT", "GET", 0},   {302, "PUT", "PUT", 5},
                          {307, "POST", "POST", 5}, {308, "PATCH", "PATCH", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.method);
        auto h = request(5, url("h2", "/redirect/1/" + std::to_string(c.code)), c.method,
                         Json::array({{"content-type", "text/plain"}}),
                         {{"kind", "text"}, {"text", "hello"}});
        Json echo = Json::parse(body_of(5, h));
        EXPECT_EQ(echo["method"], c.expect_method);
        EXPECT_EQ(echo["length"], c.expect_length);
        EXPECT_EQ(values(echo["headers"], "content-type").size(), c.expect_length ? 1u : 0u);
    }
}

TEST_F(HttpBridge, StreamedUploadsOverBothProtocols) {
    std::string chunk(300000, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<char>(i % 251);
    }
    std::string second(chunk.size(), '\0');
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = static_cast<char>((i + chunk.size()) % 251);
    }
    for (auto [server, length] : {std::pair{"h1", false}, std::pair{"h2", false},
                                  std::pair{"h1", true}, std::pair{"h2", true}}) {
        SCOPED_TRACE(std::string(server) + (length ? " with length" : ""));
        EXPECT_EQ(host_->call("http_open", {{"id", 9}})["ok"], nullptr);
        Json body{{"kind", "stream"}};
        if (length) {
            body["length"] = chunk.size() * 2;
        }
        long long call =
            start("http_request", outgoing(9, url(server, "/upload"), "POST", Json::array(), body));
        EXPECT_EQ(write(9, chunk)["ok"], true);
        EXPECT_EQ(write(9, second)["ok"], true);
        EXPECT_EQ(write(9, "")["ok"], true);
        EXPECT_EQ(write(9, "more")["ok"], false) << "the body has ended";
        EXPECT_EQ(write(9, "")["ok"], false) << "the sending end is gone";
        Json result = Json::parse(body_of(9, answer(call)));
        EXPECT_EQ(result["length"], chunk.size() * 2);
        EXPECT_EQ(result["mismatches"], 0);
    }
    EXPECT_EQ(write(12345, "x")["ok"], false) << "no record";
}

TEST_F(HttpBridge, StreamedBodiesAreSentOnce) {
    // A second request under the same id finds the body taken.
    EXPECT_EQ(host_->call("http_open", {{"id", 20}})["ok"], nullptr);
    long long first = start("http_request", outgoing(20, url("h1", "/upload"), "POST",
                                                     Json::array(), {{"kind", "stream"}}));
    // Calls in flight have no order between them: the second write answers only once the
    // first chunk was taken, that is once the first request holds the body.
    EXPECT_EQ(write(20, "abc")["ok"], true);
    EXPECT_EQ(write(20, "def")["ok"], true);
    auto second = request(20, url("h1", "/upload"), "POST", Json::array(), {{"kind", "stream"}});
    EXPECT_EQ(second.value("err", ""), "the request body is already used");
    EXPECT_EQ(write(20, "")["ok"], true);
    EXPECT_EQ(Json::parse(body_of(20, answer(first)))["length"], 6);

    // A 307 would need the streamed body again: the request fails instead.
    EXPECT_EQ(host_->call("http_open", {{"id", 21}})["ok"], nullptr);
    long long redirected =
        start("http_request", outgoing(21, url("h2", "/redirect-307-early"), "POST", Json::array(),
                                       {{"kind", "stream"}}));
    Json writes = write(21, "abc");
    EXPECT_EQ(answer(redirected).value("err", ""),
              "error following redirect: a streamed request body cannot be sent again");
    (void)writes;
    EXPECT_EQ(write(21, "more")["ok"], false);
}

TEST_F(HttpBridge, WriteWaitingForRoomEndsWhenTheRequestFailsEarly) {
    EXPECT_EQ(host_->call("http_open", {{"id", 30}})["ok"], nullptr);
    EXPECT_EQ(write(30, "first")["ok"], true); // fills the channel's one slot
    long long waiting = start_write(30, "second");
    auto head =
        request(30, peers_->origin("foreign") + "/", "POST", Json::array(), {{"kind", "stream"}});
    EXPECT_EQ(head.value("err", ""), "blocked: 127.0.0.1 is not an Parvel host");
    EXPECT_EQ(answer(waiting)["ok"], false);
}

TEST_F(HttpBridge, StreamedBodyShorterOrLongerThanAnnouncedFailsTheRequest) {
    struct Case {
        const char* server;
        std::uint64_t announced;
        std::string sent;
        std::string error;
    };
    const Case cases[] = {
        {"h1", 10, "abc",
         "error sending request: the request body ended after 3 of its announced "
         "10 bytes"},
        {"h2", 10, "abc",
         "error sending request: the request body ended after 3 of its announced "
         "10 bytes"},
        {"h1", 2, "abc",
         "error sending request: the request body is longer than its announced "
         "2 bytes"},
    };
    std::uint32_t id = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.announced));
        ++id;
        EXPECT_EQ(host_->call("http_open", {{"id", id}})["ok"], nullptr);
        long long call =
            start("http_request", outgoing(id, url(c.server, "/upload"), "POST", Json::array(),
                                           {{"kind", "stream"}, {"length", c.announced}}));
        // Calls in flight run concurrently: the end marker goes only once the bytes are placed.
        EXPECT_TRUE(answer(start_write(id, c.sent)).contains("ok"));
        long long end = start_write(id, "");
        EXPECT_EQ(answer(call, std::chrono::seconds(20)).value("err", ""), c.error);
        // The end marker may have been taken before the request failed: either answer is true
        // to what happened, but there must be one.
        EXPECT_TRUE(answer(end).contains("ok"));
        EXPECT_FALSE(has_record(id));
    }
}

TEST_F(HttpBridge, LengthsCurlCannotAnnounceFailAlike) {
    const std::uint64_t lengths[] = {9223372036854775808ull, 18446744073709551614ull,
                                     18446744073709551615ull};
    for (auto length : lengths) {
        SCOPED_TRACE(length);
        EXPECT_EQ(host_->call("http_open", {{"id", 90}})["ok"], nullptr);
        EXPECT_EQ(write(90, "first")["ok"], true); // fills the channel's one slot
        long long waiting = start_write(90, "abc");
        auto head = request(90, url("h1", "/upload"), "POST", Json::array(),
                            {{"kind", "stream"}, {"length", length}});
        EXPECT_EQ(head.value("err", ""), "error sending request: a request body length above "
                                         "9223372036854775807 bytes cannot be sent");
        EXPECT_EQ(answer(waiting)["ok"], false);
        EXPECT_FALSE(has_record(90));
    }
}

TEST_F(HttpBridge, WriteWaitingForRoomEndsWhenTheRequestIsRefusedForItsArguments) {
    EXPECT_EQ(host_->call("http_open", {{"id", 31}})["ok"], nullptr);
    EXPECT_EQ(write(31, "first")["ok"], true); // fills the channel's one slot
    long long waiting = start_write(31, "second");
    auto head = request(31, url("h1", "/upload"), "POST", Json::array(),
                        {{"kind", "stream"}, {"length", -1}});
    EXPECT_TRUE(head.value("err", "").starts_with("invalid argument")) << head.dump();
    EXPECT_EQ(answer(waiting)["ok"], false);
    EXPECT_EQ(write(31, "third")["ok"], false);
}

TEST_F(HttpBridge, OversizedRequestHeadsNameTheirCause) {
    const std::string big(1100 * 1024, 'a');
    struct Case {
        std::string target;
        Json headers;
    };
    const Case cases[] = {
        {url("h1", "/echo"), Json::array({{"x-big", big}})},
        {url("h2", "/echo"), Json::array({{"x-big", big}})},
        {url("h1", "/echo?" + big + big), Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 40));
        // Megabytes of arguments through the JSON lines take a while under the sanitizers.
        long long call = start("http_request", outgoing(95, c.target, "GET", c.headers));
        EXPECT_EQ(answer(call, std::chrono::seconds(120)).value("err", ""),
                  "error sending request: the request head is larger than 1048576 bytes");
    }
    // Just under the limit still goes out.
    auto head = request(96, url("h1", "/echo"), "GET",
                        Json::array({{"x-big", std::string(8 * 1024, 'b')}}));
    EXPECT_EQ(head["ok"]["status"], 200) << head.dump().substr(0, 200);
    (void)read_all(96);
}

TEST_F(HttpBridge, NetworkFailuresGiveTheCauseChain) {
    auto refused = request(1, url("refused", "/"));
    std::string text = refused.value("err", "");
    EXPECT_TRUE(text.starts_with("error sending request: ")) << text;
    // Wine 8.0 answers a refused connection's SO_ERROR with the Unix errno, which curl on
    // Windows cannot name ("Unknown error"); the refusal itself is still said.
    const std::string cause =
        host_os() == "Windows" ? "Failed to connect to 127.0.0.1" : "Connection refused";
    EXPECT_NE(text.find(cause), std::string::npos) << text;
    EXPECT_EQ(text.find("Couldn't connect to server"), text.rfind("Couldn't connect to server"))
        << "said twice: " << text;
    EXPECT_EQ(text.find("https://"), std::string::npos) << "the URL is left out: " << text;

    auto untrusted = request(2, url("untrusted", "/"));
    text = untrusted.value("err", "");
    EXPECT_TRUE(text.starts_with("error sending request: ")) << text;
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
    EXPECT_FALSE(has_record(1));
    EXPECT_FALSE(has_record(2));

    // A connection that breaks inside the body: the data so far, then the failure.
    auto head = request(3, url("h1", "/drop"));
    ASSERT_TRUE(head.contains("ok"));
    std::string got;
    Read r;
    while ((r = read(3)).error.empty()) {
        got += r.data;
        ASSERT_EQ(r.flag, 0);
    }
    EXPECT_TRUE(r.error.starts_with("error reading a response body: ")) << r.error;
    EXPECT_EQ(got.size(), 1000u);
    EXPECT_FALSE(has_record(3));
}

TEST_F(HttpBridge, ReadsGatherAtLeastOneMebibyteWhenDataIsWaiting) {
    constexpr std::size_t total = 5 * 1048576 + 12345;
    auto head = request(8, url("h2", "/bytes/" + std::to_string(total)));
    ASSERT_TRUE(head.contains("ok"));
    std::size_t seen = 0;
    for (;;) {
        // Loopback fills the read-ahead in far less than this.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Read r = read(8);
        ASSERT_EQ(r.error, "");
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            ASSERT_EQ(static_cast<unsigned char>(r.data[i]), (seen + i) % 251);
        }
        seen += r.data.size();
        if (r.flag == 1) {
            break;
        }
        EXPECT_GE(r.data.size(), 1048576u);
        EXPECT_LT(r.data.size(), 1048576u + 512 * 1024);
    }
    EXPECT_EQ(seen, total);
}

TEST_F(HttpBridge, ReadBeforeTheHeadHasNoBody) {
    long long call = start("http_request", outgoing(11, url("h1", "/hold")));
    // The request makes its record on the run time; until then a read finds nothing.
    std::string error;
    for (int tries = 0; tries < 200 && (error = read(11).error) == "aborted"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(error, "the response has no body");
    EXPECT_EQ(host_->call("http_abort", {{"id", 11}})["ok"], nullptr);
    EXPECT_EQ(answer(call).value("err", ""), "aborted");
}

TEST_F(HttpBridge, AbortAtEveryStage) {
    // Before the request: the request finds its record cancelled and sends nothing.
    EXPECT_EQ(host_->call("http_abort", {{"id", 1}})["ok"], nullptr);
    EXPECT_EQ(request(1, url("h1", "/echo")).value("err", ""), "aborted");

    // While connecting (the server never answers TLS) and while the head is pending.
    for (auto target : {url("silent", "/"), url("h1", "/hold"), url("h2", "/hold")}) {
        SCOPED_TRACE(target);
        long long call = start("http_request", outgoing(2, target));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(host_->call("http_abort", {{"id", 2}})["ok"], nullptr);
        EXPECT_EQ(answer(call).value("err", ""), "aborted");
        EXPECT_FALSE(has_record(2));
    }

    // During an upload: the waiting write answers false, the request rejects.
    EXPECT_EQ(host_->call("http_open", {{"id", 3}})["ok"], nullptr);
    long long upload = start("http_request", outgoing(3, url("h2", "/upload"), "POST",
                                                      Json::array(), {{"kind", "stream"}}));
    EXPECT_EQ(write(3, std::string(100000, 'x'))["ok"], true);
    long long waiting = start_write(3, std::string(100000, 'y'));
    long long behind = start_write(3, std::string(100000, 'z'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(host_->call("http_abort", {{"id", 3}})["ok"], nullptr);
    EXPECT_EQ(answer(upload).value("err", ""), "aborted");
    // Both writes finish: whichever had been placed says true, the rest false.
    Json a = answer(waiting);
    Json b = answer(behind);
    EXPECT_TRUE(a.contains("ok") && b.contains("ok"));
    EXPECT_EQ(write(3, "late")["ok"], false);

    // During a read: the waiting read rejects and the record leaves.
    auto head = request(4, url("h1", "/stall"));
    ASSERT_TRUE(head.contains("ok"));
    EXPECT_EQ(read(4).data.size(), 1000u);
    long long reading = start("http_read", {{"id", 4}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(host_->call("http_abort", {{"id", 4}})["ok"], nullptr);
    EXPECT_EQ(answer(reading).value("err", ""), "aborted");
    EXPECT_EQ(read(4).error, "aborted");

    // After the end: the abort leaves a cancelled record until the next page load.
    auto done = request(5, url("h1", "/bytes/10"));
    EXPECT_EQ(read_all(5).size(), 10u);
    EXPECT_EQ(host_->call("http_abort", {{"id", 5}})["ok"], nullptr);
    EXPECT_EQ(read(5).error, "the response has no body") << "a fresh, cancelled record";
    EXPECT_EQ(request(5, url("h1", "/echo")).value("err", ""), "aborted");
}

TEST_F(HttpBridge, PageLoadAbortsEverything) {
    long long pending = start("http_request", outgoing(1, url("h2", "/hold")));
    auto head = request(2, url("h1", "/stall"));
    ASSERT_TRUE(head.contains("ok"));
    EXPECT_EQ(host_->call("http_abort", {{"id", 3}})["ok"], nullptr);
    // The pending request must have made its record before the reset can cancel it.
    for (int tries = 0; tries < 200 && read(1).error == "aborted"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    host_->send(Json{{"page", "load"}});
    EXPECT_EQ(answer(pending).value("err", ""), "aborted");
    EXPECT_EQ(read(2).error, "aborted");
    EXPECT_EQ(read(3).error, "aborted") << "the cancelled record is gone too";
    // The bridge works on after the reset.
    EXPECT_EQ(Json::parse(body_of(6, request(6, url("h2", "/echo"))))["method"], "GET");
}

// Quitting (SIGTERM) with requests waiting for a head, a body and an upload: the host ends with
// status 0, not in a crash of the tasks torn down with the run time.
TEST_F(HttpBridge, QuittingWithRequestsInFlightEndsCleanly) {
    if (host_os() == "Windows") {
        GTEST_SKIP() << "a signal to Wine ends the process itself: the Windows host stops on "
                        "console events";
    }
    (void)start("http_request", outgoing(1, url("h2", "/hold")));
    (void)start("http_request", outgoing(2, url("h1", "/hold")));
    auto head = request(3, url("h1", "/stall"));
    ASSERT_TRUE(head.contains("ok"));
    (void)start("http_read", {{"id", 3}});
    EXPECT_EQ(host_->call("http_open", {{"id", 4}})["ok"], nullptr);
    (void)start("http_request",
                outgoing(4, url("h1", "/upload"), "POST", Json::array(), {{"kind", "stream"}}));
    // Every request has reached its server or its wait before the quit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host_->signal(SIGTERM);
    EXPECT_EQ(host_->wait_exit(), 0) << host_->stderr_text();
}

// An upload whose record a page load removed before its request began: the request must not
// open a fresh record and wait for a body nobody can send any more.
TEST_F(HttpBridge, StreamedRequestAfterAPageLoadEndedItsUploadIsAborted) {
    EXPECT_EQ(host_->call("http_open", {{"id", 40}})["ok"], nullptr);
    host_->send(Json{{"page", "load"}});
    auto head = request(40, url("h1", "/upload"), "POST", Json::array(), {{"kind", "stream"}});
    EXPECT_EQ(head.value("err", ""), "aborted");
    EXPECT_EQ(write(40, "late")["ok"], false);
    EXPECT_FALSE(has_record(40));
}

TEST_F(HttpBridge, StartFailsWhenTheClientCannotBeBuilt) {
    auto [status, err] = run_headless_to_end(
        HeadlessOptions{.args = {"--data-dir", data_.path().string(), "--ca-file",
                                 (data_.path() / "missing.pem").string()}});
    EXPECT_EQ(status, 101);
    EXPECT_NE(err.find("missing.pem"), std::string::npos) << err;
}

} // namespace
} // namespace parvel::testing
