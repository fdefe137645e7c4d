// Cold bursts of new requests to one origin: N requests started at once on a client that has
// no connection yet, against the same N on the same client once its pool is warm (the
// baseline of the same run). Prints the wall time of each, their ratio, how many failed, and
// the growth of the process's peak resident memory during the cold burst.
// Usage: http_burst_bench [h1|h2]   (run by hand; a burst of 1000 takes a while)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "http/net.hpp"
#include "http/operations.hpp"
#include "peers.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace parvel;
using namespace parvel::http;
using Clock = std::chrono::steady_clock;

asio::awaitable<bool> fetch(RequestContext ctx, Outgoing r) {
    std::uint32_t id = r.id;
    auto head = co_await http_request(ctx, std::move(r));
    if (!head) {
        co_return false;
    }
    for (;;) {
        auto chunk = co_await http_read(ctx.exchanges, id);
        if (!chunk) {
            co_return false;
        }
        if (chunk->back() == 1) {
            co_return true;
        }
    }
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return 0;
}

// Starts the peak-memory mark afresh at the current size.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Burst {
    double seconds = 0;
    std::size_t failed = 0;
};

Burst burst(Runtime& runtime, RequestContext& ctx, const std::string& url, std::uint32_t first,
            std::uint32_t count) {
    auto start = Clock::now();
    std::vector<std::future<bool>> done;
    for (std::uint32_t i = 0; i < count; ++i) {
        done.push_back(asio::co_spawn(asio::make_strand(runtime.executor()),
                                      fetch(ctx, {first + i, url, "GET", {}, NoBody{}}),
                                      asio::use_future));
    }
    Burst b;
    for (auto& d : done) {
        b.failed += d.get() ? 0 : 1;
    }
    b.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return b;
}

} // namespace

int main(int argc, char** argv) {
    std::string server = argc > 1 ? argv[1] : "h2";
    char dir_template[] = "/tmp/parvel-burst-XXXXXX";
    if (!::mkdtemp(dir_template)) {
        return 1;
    }
    std::filesystem::path dir = dir_template;
    int status = 0;
    try {
        testing::PeerServers peers(dir);
        Runtime runtime(2, 1);
        std::string url = peers.origin(server) + "/bytes/1000";
        std::printf("%-6s %6s %10s %10s %8s %7s %14s\n", "server", "count", "cold ms", "warm ms",
                    "ratio", "failed", "peak +MiB");
        std::uint32_t id = 1;
        for (std::uint32_t count : {20u, 100u, 1000u}) {
            // A fresh client each time: its pool is empty.
            auto net =
                Net::build({.user_agent = user_agent(), .extra_ca_file = peers.ca_file().string()},
                           runtime.executor());
            if (!net) {
                throw std::runtime_error(net.error());
            }
            Exchanges exchanges(runtime.executor());
            RequestContext ctx{(*net)->exchange_client(), exchanges, peers.api_origins(), "", "en"};
            reset_peak();
            long rss = status_kib("VmRSS:");
            Burst cold = burst(runtime, ctx, url, id, count);
            long peak = status_kib("VmHWM:");
            id += count;
            Burst warm = burst(runtime, ctx, url, id, count);
            id += count;
            std::printf("%-6s %6u %10.1f %10.1f %8.2f %7zu %14.1f\n", server.c_str(), count,
                        cold.seconds * 1000, warm.seconds * 1000, cold.seconds / warm.seconds,
                        cold.failed + warm.failed, static_cast<double>(peak - rss) / 1024);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
