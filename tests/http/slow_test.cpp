// The exchange client's time limits and keep-alive against real peers: each of these waits for
// tens of seconds on purpose, so they carry the ctest label "slow" (the full run includes them).

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "proc.hpp"
#include "real_servers.hpp"

namespace parvel::http {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::RealServers;
using Clock = std::chrono::steady_clock;

// A loopback port whose listening socket has a full backlog and never accepts: the kernel drops
// every further SYN, as a host that never answers does.
class Unanswering {
public:
    Unanswering() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(address.sin_port);
        // Fill the backlog until a connection is left waiting.
        for (int i = 0; i < 16; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(c);
            (void)::connect(c, reinterpret_cast<sockaddr*>(&address), size);
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) {
                return;
            }
        }
        throw std::runtime_error("the backlog never filled");
    }
    ~Unanswering() {
        for (int c : fillers_) {
            ::close(c);
        }
        ::close(listener_);
    }
    Unanswering(const Unanswering&) = delete;
    Unanswering& operator=(const Unanswering&) = delete;
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A server that never answers the SYN fails the request at the 20 s connect limit. A 10 s
// TCP_USER_TIMEOUT set before the connect cut it at 10.2 s.
TEST_F(RealServers, AConnectWaitsTheWholeConnectLimit) {
    Unanswering server;
    const auto start = Clock::now();
    Answer a = fetch(server.origin(), 1, server.origin() + "/", "GET", NoBody{});
    const auto waited = Clock::now() - start;
    EXPECT_NE(a.error.find("Timeout was reached"), std::string::npos) << a.error;
    EXPECT_GE(waited, 19500ms) << a.error;
    EXPECT_LT(waited, 40s) << a.error;
}

// An upload to a live server that reads nothing of it for 15 s goes through: the writes advance
// at the server's pace. With the 10 s TCP_USER_TIMEOUT it failed at 10.7 s ("Send failure:
// Connection timed out") once the server's window was full.
TEST_F(RealServers, AnUploadToAServerSlowToReadSucceeds) {
    const std::string body(32 << 20, 'u');
    for (const char* server : {"h1", "h2"}) {
        SCOPED_TRACE(server);
        Answer a = fetch(peers.api_origins(), server[1] == '1' ? 1 : 2,
                         peers.origin(server) + "/slow-read/15000", "POST", TextBody{body});
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(Json::parse(a.body)["length"], body.size());
    }
}

// While a request is open on an HTTP/2 connection, nghttpd receives a PING every 20 seconds; the
// client sent none before.
TEST_F(RealServers, Http2PingsReachNghttpdWhileARequestIsOpen) {
    testing::NodePeer nghttpd("nghttpd.mjs", {peers.dir().string()});
    const std::string origin =
        "https://127.0.0.1:" + std::to_string(nghttpd.ports().at("h2").get<int>());
    constexpr std::uint32_t id = 7;
    http_open(exchanges, id);
    auto answer = start(origin, id, origin + "/index.html", "POST", StreamBody{});
    auto write = [&](Bytes chunk) {
        return asio::co_spawn(runtime.executor(), http_write(exchanges, id, std::move(chunk)),
                              asio::use_future)
            .get();
    };
    ASSERT_TRUE(write(Bytes{'x'}));
    const auto opened = Clock::now();
    Json ping = nghttpd.process().wait_for([](const Json& l) { return l.contains("ping"); }, 30s);
    const auto after = Clock::now() - opened;
    EXPECT_GE(after, 15s) << "pinged before the interval";
    EXPECT_LE(after, 26s);
    EXPECT_TRUE(write(Bytes{}));
    Answer a = answer.get();
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(a.body, "served by nghttpd\n");
}

// A server (or a proxy in front of it) that no longer answers while the connection stays up:
// its front swallows the client's PINGs. The open request fails once a ping has gone
// unanswered for 10 s, about 30 s after it was sent; before, it waited for ever.
TEST_F(RealServers, AnUnansweredPingFailsTheOpenRequest) {
    const auto start = Clock::now();
    Answer a = fetch(peers.api_origins(), 9, peers.origin("pingless") + "/hold", "GET", NoBody{});
    const auto waited = Clock::now() - start;
    EXPECT_EQ(a.error,
              "error sending request: the server did not answer a keep-alive ping within 10 "
              "seconds");
    EXPECT_GE(waited, 25s);
    EXPECT_LT(waited, 45s);
    // A request the pinged server still answers is unaffected.
    EXPECT_EQ(
        fetch(peers.api_origins(), 10, peers.origin("pingless") + "/echo", "GET", NoBody{}).error,
        "");
}

// An idle pooled connection closes when it has been idle for the 60 s limit, not at the next
// tick of a 5 s upkeep after it (up to 65 s): with no transfer running, and while another
// transfer (a long poll) runs beside it.
class IdleLimit : public RealServers, public ::testing::WithParamInterface<bool> {};

TEST_P(IdleLimit, AnIdleConnectionClosesAtSixtySeconds) {
    const bool beside_a_long_poll = GetParam();
    const int h2 = peers.port("h2");
    std::future<Answer> held;
    if (beside_a_long_poll) {
        held = start(peers.api_origins(), 2, peers.origin("h1") + "/hold", "GET", NoBody{});
    }
    ASSERT_EQ(fetch(peers.api_origins(), 1, peers.origin("h2") + "/echo", "GET", NoBody{}).error,
              "");
    const auto ended = Clock::now();
    std::this_thread::sleep_until(ended + 59s);
    EXPECT_EQ(testing::client_sockets(h2), std::vector<std::string>{"01"}) << "closed early";
    while (!testing::client_sockets(h2).empty() && Clock::now() < ended + 70s) {
        std::this_thread::sleep_for(50ms);
    }
    const auto closed = Clock::now() - ended;
    EXPECT_LT(closed, 61s) << std::chrono::duration_cast<std::chrono::milliseconds>(closed).count()
                           << " ms";
    if (beside_a_long_poll) {
        http_abort(exchanges, 2);
        EXPECT_EQ(held.get().error, "aborted");
    }
}

INSTANTIATE_TEST_SUITE_P(Pool, IdleLimit, ::testing::Bool());

} // namespace
} // namespace parvel::http
