// Cold bursts of new requests to one origin: N requests started at once on a client that has
// no connection yet, against the same N on the same client once its pool is warm (the
// baseline of the same run). Prints, for HTTP/1.1 and HTTP/2 and N of 20, 100 and 1000, the wall
// time of each, their ratio, how many requests failed, the most connections open at once, and
// the growth of the process's peak resident memory during the cold burst.
// Usage: http_burst_bench [h1|h2|both] [connections per host]   (both protocols and the
// shipped cap when not given; 0 lifts the cap; run by hand, it takes a while)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "bench_peers.hpp"
#include "exchange.hpp"
#include "http/net.hpp"
#include "http/operations.hpp"
#include "proc.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace parvel;
using namespace parvel::http;
using Clock = std::chrono::steady_clock;

struct Burst {
    double seconds = 0;
    std::size_t failed = 0;
    std::size_t peak_connections = 0;
};

Burst burst(Runtime& runtime, RequestContext& ctx, const std::string& url, int port,
            std::uint32_t first, std::uint32_t count) {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> peak{0};
    std::thread sampler([&] {
        while (!stop.load()) {
            peak = std::max(peak.load(), testing::held_connections(port));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto start = Clock::now();
    std::vector<std::future<testing::Finished>> done;
    for (std::uint32_t i = 0; i < count; ++i) {
        done.push_back(asio::co_spawn(
            asio::make_strand(runtime.executor()),
            testing::run_exchange(ctx, {first + i, url, "GET", {}, NoBody{}}), asio::use_future));
    }
    Burst b;
    for (auto& d : done) {
        b.failed += d.get().read_to_end ? 0 : 1;
    }
    b.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    sampler.join();
    b.peak_connections = peak;
    return b;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> servers = {"h1", "h2"};
    if (argc > 1 && std::string(argv[1]) != "both") {
        servers = {argv[1]};
    }
    NetOptions options{.user_agent = user_agent()};
    if (argc > 2) {
        options.pool.max_host_connections = std::stoul(argv[2]);
    }
    return bench::with_peers([&](testing::PeerServers& peers, const std::filesystem::path&) {
        Runtime runtime(2, 1);
        options.extra_ca_file = peers.ca_file().string();
        std::printf("connections per host: at most %zu (0: no cap)\n",
                    options.pool.max_host_connections);
        std::printf("%-6s %6s %10s %10s %8s %7s %6s %10s\n", "server", "count", "cold ms",
                    "warm ms", "ratio", "failed", "conns", "peak +MiB");
        std::uint32_t id = 1;
        for (const auto& server : servers) {
            std::string url = peers.origin(server) + "/bytes/1000";
            for (std::uint32_t count : {20u, 100u, 1000u}) {
                // A fresh client each time: its pool is empty.
                auto net = Net::build(options, runtime.executor());
                if (!net) {
                    throw std::runtime_error(net.error());
                }
                Exchanges exchanges(runtime.executor());
                RequestContext ctx{(*net)->exchange_client(), exchanges, peers.api_origins(), "",
                                   "en"};
                testing::reset_peak_rss();
                long rss = testing::status_kib("VmRSS");
                Burst cold = burst(runtime, ctx, url, peers.port(server), id, count);
                long peak = testing::status_kib("VmHWM");
                id += count;
                Burst warm = burst(runtime, ctx, url, peers.port(server), id, count);
                id += count;
                std::printf("%-6s %6u %10.1f %10.1f %8.2f %7zu %6zu %10.1f\n", server.c_str(),
                            count, cold.seconds * 1000, warm.seconds * 1000,
                            cold.seconds / warm.seconds, cold.failed + warm.failed,
                            cold.peak_connections, static_cast<double>(peak - rss) / 1024);
                std::fflush(stdout);
            }
        }
    });
}
