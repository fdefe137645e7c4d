// The exchange client's connection pool, in one process so that its sockets can be seen in the
// kernel's table: idle connections are closed, and a burst of new requests shares connections.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "exchange.hpp"
#include "http/net.hpp"
#include "http/operations.hpp"
#include "peers.hpp"
#include "proc.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace parvel::http {
namespace {

using namespace std::chrono_literals;
using testing::client_sockets;
using testing::held_connections;
using testing::PeerServers;
using testing::run_exchange;
using testing::TempDir;

// Waits until `done` holds or `limit` passes; whether it held.
template <class F> bool eventually(F done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The most connections to the server on `port` held at once while the sampler runs.
class SocketPeak {
public:
    explicit SocketPeak(int port)
        : sampler_([this, port] {
              while (!stop_.load()) {
                  peak_ = std::max(peak_.load(), held_connections(port));
                  std::this_thread::sleep_for(5ms);
              }
          }) {}
    ~SocketPeak() { (void)peak(); }
    SocketPeak(const SocketPeak&) = delete;
    SocketPeak& operator=(const SocketPeak&) = delete;

    std::size_t peak() {
        stop_ = true;
        if (sampler_.joinable()) {
            sampler_.join();
        }
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> peak_{0};
    std::thread sampler_;
};

class Pool : public ::testing::Test {
protected:
    explicit Pool(std::chrono::milliseconds idle = 60s)
        : peers(certs.path()), runtime(2, 1),
          net(*Net::build({.user_agent = user_agent(),
                           .extra_ca_file = peers.ca_file().string(),
                           .pool = {.idle_limit = idle}},
                          runtime.executor())),
          exchanges(runtime.executor()), ctx{net->exchange_client(), exchanges, peers.api_origins(),
                                             "", "en"} {}

    std::string get(std::uint32_t id, const std::string& server, const std::string& path) {
        return start(id, server, path).get().error;
    }

    std::future<testing::Finished> start(std::uint32_t id, const std::string& server,
                                         const std::string& path) {
        return asio::co_spawn(
            asio::make_strand(runtime.executor()),
            run_exchange(ctx, {id, peers.origin(server) + path, "GET", {}, NoBody{}}),
            asio::use_future);
    }

    TempDir certs;
    PeerServers peers;
    Runtime runtime;
    std::shared_ptr<Net> net;
    Exchanges exchanges;
    RequestContext ctx;
};

class IdlePool : public Pool {
protected:
    IdlePool() : Pool(1500ms) {}
};

TEST_F(IdlePool, IdleConnectionsCloseAtTheLimitAndAreReusedBefore) {
    const int h1 = peers.port("h1");
    const int h2 = peers.port("h2");
    // Within the limit the pooled connection carries the next request. Each protocol in turn, so
    // that a slow set-up of one (a loaded machine, a sanitizer) does not age the other's
    // connection past the limit before its second request.
    std::uint32_t id = 0;
    for (const auto& [name, port] : {std::pair{"h1", h1}, std::pair{"h2", h2}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(get(++id, name, "/echo"), "");
        EXPECT_EQ(client_sockets(port), std::vector<std::string>{"01"});
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(get(++id, name, "/echo"), "");
        EXPECT_EQ(client_sockets(port), std::vector<std::string>{"01"}) << "not reused";
    }
    EXPECT_EQ(net->exchange_client().idle_closes(), 0u);
    // Past the limit nothing is left open on this side.
    EXPECT_TRUE(eventually([&] { return client_sockets(h1).empty(); }, 10s));
    EXPECT_TRUE(eventually([&] { return client_sockets(h2).empty(); }, 10s));
    EXPECT_GE(net->exchange_client().idle_closes(), 1u);
    // And the client connects afresh afterwards.
    EXPECT_EQ(get(++id, "h2", "/echo"), "");
}

TEST_F(IdlePool, ConnectionsTheServerClosedDoNotStayInCloseWait) {
    const int h1 = peers.port("h1");
    ASSERT_EQ(get(1, "h1", "/close-soon"), "");
    // The server closes its end 100 ms after the answer; the pool must let go of ours.
    EXPECT_TRUE(eventually(
        [&] {
            auto states = client_sockets(h1);
            return std::ranges::find(states, "08") == states.end() && states.empty();
        },
        10s))
        << ::testing::PrintToString(client_sockets(h1));
}

// A transfer that stays active (a long poll whose answer never comes) does not keep another
// connection open past the idle limit; its own connection stays. The idle connection goes to
// the HTTP/2 server, which never closes an idle session itself.
TEST_F(IdlePool, IdleConnectionsCloseWhileAnotherTransferStaysActive) {
    const int h1 = peers.port("h1");
    const int h2 = peers.port("h2");
    ASSERT_EQ(get(1, "h2", "/echo"), "");
    auto held = start(2, "h1", "/hold");
    ASSERT_TRUE(eventually([&] { return client_sockets(h1).size() == 1; }, 10s));
    EXPECT_EQ(client_sockets(h2), std::vector<std::string>{"01"});
    EXPECT_TRUE(eventually([&] { return client_sockets(h2).empty(); }, 10s))
        << ::testing::PrintToString(client_sockets(h2));
    EXPECT_EQ(held.wait_for(0s), std::future_status::timeout) << "the long poll ended early";
    EXPECT_EQ(net->exchange_client().active(), 1u);
    EXPECT_EQ(client_sockets(h1), std::vector<std::string>{"01"});
    http_abort(exchanges, 2);
    EXPECT_EQ(held.get().error, "aborted");
    // The pool still serves the origin whose connection was closed.
    EXPECT_EQ(get(3, "h2", "/echo"), "");
}

// Many requests at once to one origin, over either protocol: every one succeeds, on no more
// connections than the cap, in bounded time and memory. Without the cap each pending request
// opened a connection of its own (about 0.8 MB each while its TLS set-up waited; 601 of them
// for a thousand HTTP/2 requests before they waited for the connection being set up), and
// under load most of a thousand HTTP/1.1 set-ups timed out.
TEST_F(Pool, ABurstOfAThousandRequestsSucceeds) {
    const std::size_t cap = MAX_HOST_CONNECTIONS;
    std::uint32_t id = 1000;
    for (const char* server : {"h1", "h2"}) {
        SCOPED_TRACE(server);
        constexpr std::uint32_t count = 1000;
        // The peak resident size is measured from here.
        testing::reset_peak_rss();
        const long rss_before = testing::status_kib("VmRSS");
        SocketPeak sockets(peers.port(server));
        std::vector<std::future<testing::Finished>> done;
        for (std::uint32_t i = 0; i < count; ++i) {
            done.push_back(start(id++, server, "/bytes/1000"));
        }
        std::size_t failed = 0;
        std::string first_error;
        for (auto& f : done) {
            // Generous: a hang, not speed, is what this bounds.
            ASSERT_EQ(f.wait_for(120s), std::future_status::ready);
            testing::Finished r = f.get();
            if (!r.read_to_end && first_error.empty()) {
                first_error = r.error;
            }
            failed += r.read_to_end ? 0 : 1;
        }
        const long growth_kib = testing::status_kib("VmHWM") - rss_before;
        EXPECT_EQ(failed, 0u) << first_error;
        EXPECT_EQ(exchanges.size(), 0u);
        // curl now and then closes an HTTP/1.1 connection and opens another in its place; on a
        // loaded machine the old one is still counted for a moment (21 against 16 was seen under
        // AddressSanitizer). Without the cap a burst holds hundreds.
        EXPECT_LE(sockets.peak(), 2 * cap);
        EXPECT_GE(client_sockets(peers.port(server)).size(), 1u) << "the pool kept nothing";
        // A connection a request at 0.8 MB each would be 800 MB; with the cap the growth was
        // about 30 MB in the plain build and 145 MB under AddressSanitizer.
        EXPECT_LT(growth_kib, 300 * 1024) << "peak resident size grew by " << growth_kib << " KiB";
    }
}

} // namespace
} // namespace parvel::http
