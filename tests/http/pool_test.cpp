// The exchange client's connection pool, in one process so that its sockets can be seen in the
// kernel's table: idle connections are closed, and a burst of new requests shares connections.

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "http/net.hpp"
#include "http/operations.hpp"
#include "peers.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace parvel::http {
namespace {

using namespace std::chrono_literals;
using testing::PeerServers;
using testing::TempDir;

// The TCP states of this machine's IPv4 sockets whose remote port is `port` (the client ends
// of connections to that server), as the kernel lists them: "01" established, "08" close-wait.
std::vector<std::string> client_sockets(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // column names
    std::vector<std::string> states;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        auto colon = remote.find(':');
        if (colon != std::string::npos &&
            std::stoi(remote.substr(colon + 1), nullptr, 16) == port &&
            state != "06") { // a closed socket waiting out TIME-WAIT holds nothing
            states.push_back(state);
        }
    }
    return states;
}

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

// One exchange read to its end: true when it succeeded.
asio::awaitable<std::string> fetch(RequestContext ctx, Outgoing r) {
    std::uint32_t id = r.id;
    auto head = co_await http_request(ctx, std::move(r));
    if (!head) {
        co_return head.error();
    }
    if (!(*head)["readable"].get<bool>()) {
        co_return "";
    }
    for (;;) {
        auto chunk = co_await http_read(ctx.exchanges, id);
        if (!chunk) {
            co_return chunk.error();
        }
        if (chunk->back() == 1) {
            co_return "";
        }
    }
}

class Pool : public ::testing::Test {
protected:
    explicit Pool(std::chrono::milliseconds idle = 60s)
        : peers(certs.path()), runtime(2, 1),
          net(*Net::build({.user_agent = user_agent(),
                           .extra_ca_file = peers.ca_file().string(),
                           .idle_limit = idle},
                          runtime.executor())),
          exchanges(runtime.executor()), ctx{net->exchange_client(), exchanges, peers.api_origins(),
                                             "", "en"} {}

    std::string get(std::uint32_t id, const std::string& server, const std::string& path) {
        return asio::co_spawn(asio::make_strand(runtime.executor()),
                              fetch(ctx, {id, peers.origin(server) + path, "GET", {}, NoBody{}}),
                              asio::use_future)
            .get();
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
    ASSERT_EQ(get(1, "h1", "/echo"), "");
    ASSERT_EQ(get(2, "h2", "/echo"), "");
    EXPECT_EQ(client_sockets(h1), std::vector<std::string>{"01"});
    EXPECT_EQ(client_sockets(h2), std::vector<std::string>{"01"});
    // Within the limit the pooled connections carry the next requests.
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(get(3, "h1", "/echo"), "");
    ASSERT_EQ(get(4, "h2", "/echo"), "");
    EXPECT_EQ(client_sockets(h1), std::vector<std::string>{"01"}) << "not reused";
    EXPECT_EQ(client_sockets(h2), std::vector<std::string>{"01"}) << "not reused";
    EXPECT_EQ(net->exchange_client().idle_closes(), 0u);
    // Past the limit nothing is left open on this side.
    EXPECT_TRUE(eventually([&] { return client_sockets(h1).empty(); }, 10s));
    EXPECT_TRUE(eventually([&] { return client_sockets(h2).empty(); }, 10s));
    EXPECT_GE(net->exchange_client().idle_closes(), 1u);
    // And the client connects afresh afterwards.
    EXPECT_EQ(get(5, "h2", "/echo"), "");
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

// Many requests at once to one origin: every one succeeds, in bounded time and memory.
TEST_F(Pool, ABurstOfAThousandRequestsSucceeds) {
    for (const char* server : {"h2"}) {
        SCOPED_TRACE(server);
        constexpr std::uint32_t count = 1000;
        std::vector<std::future<std::string>> done;
        std::uint32_t base = server[1] == '2' ? 1000 : 3000;
        for (std::uint32_t i = 0; i < count; ++i) {
            done.push_back(asio::co_spawn(
                asio::make_strand(runtime.executor()),
                fetch(ctx, {base + i, peers.origin(server) + "/bytes/1000", "GET", {}, NoBody{}}),
                asio::use_future));
        }
        std::size_t failed = 0;
        std::string first_error;
        for (auto& f : done) {
            // Generous: a hang, not speed, is what this bounds.
            ASSERT_EQ(f.wait_for(120s), std::future_status::ready);
            std::string error = f.get();
            if (!error.empty() && first_error.empty()) {
                first_error = error;
            }
            failed += error.empty() ? 0 : 1;
        }
        EXPECT_EQ(failed, 0u) << first_error;
        EXPECT_EQ(exchanges.size(), 0u);
        if (server[1] == '2') {
            // Multiplexed, not one connection per request (601 before requests waited for the
            // connection being set up). How many open while the first ones are still being set
            // up depends on timing: 12 on a quiet machine, 116 in one loaded run.
            EXPECT_LE(client_sockets(peers.port("h2")).size(), count / 4);
        }
    }
}

} // namespace
} // namespace parvel::http
