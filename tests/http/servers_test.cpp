// The exchange client in one process against servers nobody here wrote: nginx, which retires a
// connection after a few requests, and Node's HTTP/2 server with its limits, plus the peers'
// server that drops a request on a reused connection.

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "real_servers.hpp"

namespace parvel::http {
namespace {

using testing::Answer;
using testing::RealServers;

// Writes whose connection the server retires before answering are sent again, body and all, on
// a new connection: nginx closes every connection after three requests, and over HTTP/2 it
// answers GOAWAY while the next request may already be on its way. Without a body curl could
// rewind, 48 to 65 of 300 such writes failed with "necessary data rewind wasn't possible".
TEST_F(RealServers, WritesSurviveNginxRetiringConnections) {
    testing::NginxServers nginx(peers, 3);
    const std::string origins = nginx.origin("h1") + " " + nginx.origin("h2");
    std::uint32_t id = 0;
    for (const char* server : {"h2", "h1"}) {
        std::size_t failed = 0;
        std::string first;
        // In waves of ten at once, as a page writes: requests are on their way when the server
        // retires the connection they were given.
        for (int wave = 0; wave < 30; ++wave) {
            std::vector<std::pair<std::string, std::future<Answer>>> running;
            for (int i = 0; i < 10; ++i) {
                const std::string text = "{\"n\":" + std::to_string(i) + ",\"pad\":\"" +
                                         std::string(static_cast<std::size_t>(100 + i), 'x') +
                                         "\"}";
                const char* method = i % 2 == 0 ? "POST" : "PATCH";
                running.emplace_back(method, start(origins, ++id, nginx.origin(server) + "/echo",
                                                   method, TextBody{text}));
                running.back().first += " " + std::to_string(text.size());
            }
            for (auto& [what, f] : running) {
                Answer a = f.get();
                bool ok = a.error.empty() && a.status == 200;
                if (ok) {
                    Json seen = Json::parse(a.body);
                    ok = what == seen["method"].get<std::string>() + " " +
                                     std::to_string(seen["length"].get<std::size_t>());
                }
                if (!ok && failed++ == 0) {
                    first = a.error.empty() ? std::to_string(a.status) + " " + a.body : a.error;
                }
            }
        }
        EXPECT_EQ(failed, 0u) << server << ": " << first;
    }
}

// The same when a reused HTTP/1.1 connection is dropped without an answer: curl sends the
// request again on a new connection, and a text body goes with it.
TEST_F(RealServers, ATextBodyIsSentAgainWhenAReusedConnectionDrops) {
    const std::string text(5000, 't');
    for (std::uint32_t id = 1; id <= 6; ++id) {
        SCOPED_TRACE(id);
        Answer a = fetch(peers.api_origins(), id, peers.origin("retiring") + "/echo",
                         id % 2 ? "POST" : "PUT", TextBody{text});
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(Json::parse(a.body)["length"], text.size());
    }
}

// Node's HTTP/2 server (nghttp2) takes a burst of about a thousand stream resets, which curl
// 7.88 sends after every response, and then answers GOAWAY; the request already sent on the
// next stream failed with "Error in the HTTP2 framing layer". The server never processed it,
// so it is sent again on a new connection.
TEST_F(RealServers, ThreeThousandSequentialHttp2RequestsSucceed) {
    std::size_t failed = 0;
    std::string first;
    for (std::uint32_t id = 1; id <= 3000; ++id) {
        Answer a =
            fetch(peers.api_origins(), id, peers.origin("h2") + "/echo?n=" + std::to_string(id),
                  id % 3 == 0 ? "POST" : "GET",
                  id % 3 == 0 ? decltype(Outgoing::body){TextBody{"{}"}}
                              : decltype(Outgoing::body){NoBody{}});
        if ((!a.error.empty() || a.status != 200) && failed++ == 0) {
            first = std::to_string(id) + ": " + a.error;
        }
    }
    EXPECT_EQ(failed, 0u) << first;
}

} // namespace
} // namespace parvel::http
