// Throughput of the HTTP bridge driven in-process (http_request + http_read, http_open +
// http_write, exactly what the commands run) against the curl command line tool, on the same
// loopback servers and the same 100 MB, over HTTP/1.1 and HTTP/2. Prints MB/s and the ratios.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "bench_peers.hpp"
#include "http/net.hpp"
#include "http/operations.hpp"
#include "peers.hpp"
#include "proc.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace parvel;
using namespace parvel::http;
using Clock = std::chrono::steady_clock;

// Both sides move exactly this many bytes, and download checks its count against it, so the rates
// in the table compare the same work.
constexpr std::size_t total = 100'000'000;
constexpr int rounds = 5;

// Fills n bytes so that each value follows from its absolute position, (offset + i) % 251. Since
// 251 does not divide the 524288-byte chunk size, the second chunk starts at value 200 rather than
// 0, and a lost or swapped chunk shows up as wrong bytes instead of blending in.
Bytes pattern(std::size_t offset, std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>((offset + i) % 251);
    }
    return out;
}

// Runs one GET and returns the number of body bytes read. The context and the URL are taken by
// value so that they live in the coroutine's frame across its suspensions. A failed request or
// read is thrown, which reaches the caller through the future.
asio::awaitable<std::size_t> download(RequestContext ctx, std::string url, std::uint32_t id) {
    // Named first: GCC 12 mishandles temporaries built inside a co_await expression.
    Outgoing request{id, url, "GET", {}, NoBody{}};
    auto head = co_await http_request(ctx, std::move(request));
    if (!head) {
        throw std::runtime_error(head.error());
    }
    std::size_t seen = 0;
    for (;;) {
        auto chunk = co_await http_read(ctx.exchanges, id);
        if (!chunk) {
            throw std::runtime_error(chunk.error());
        }
        // The last byte of a chunk is a flag and not part of the body, so a chunk of 1001 bytes
        // adds 1000. A flag of 1 marks the final chunk, which can still carry data and is
        // therefore counted before the test.
        seen += chunk->size() - 1;
        if (chunk->back() == 1) {
            co_return seen;
        }
    }
}

// The upload's bytes, made once so that producing them is not timed.
const Bytes& upload_bytes() {
    static const Bytes all = pattern(0, total);
    return all;
}

// Feeds the upload buffer to the exchange in order, waiting for each write before cutting the next
// piece. 100,000,000 bytes make 190 full chunks and a last one of 385,280 bytes.
asio::awaitable<void> send_body(Exchanges& exchanges, std::uint32_t id) {
    constexpr std::size_t chunk = 524288;
    const Bytes& all = upload_bytes();
    for (std::size_t sent = 0; sent < total; sent += chunk) {
        auto from = all.begin() + static_cast<std::ptrdiff_t>(sent);
        Bytes bytes(from, from + static_cast<std::ptrdiff_t>(std::min(chunk, total - sent)));
        bool more = co_await http_write(exchanges, id, std::move(bytes));
        // A false result means that no more body is wanted, so the rest is dropped and the closing
        // empty write is skipped. The reason, if there is one, surfaces in upload, which awaits
        // the request itself.
        if (!more) {
            co_return;
        }
    }
    // An empty write after the data marks the end of the body.
    Bytes end;
    co_await http_write(exchanges, id, std::move(end));
}

// Runs one POST whose body is written while the request is in progress, and returns the answer's
// text. The sender has to be a coroutine of its own, because this one is suspended in http_request
// while the body is still being fed.
asio::awaitable<std::string> upload(RequestContext ctx, std::string url, std::uint32_t id) {
    // The exchange has to be open under this id before the sender starts, since its first write
    // may run on another thread ahead of http_request.
    http_open(ctx.exchanges, id);
    auto ex = co_await asio::this_coro::executor;
    auto sending =
        asio::co_spawn(asio::make_strand(ex), send_body(ctx.exchanges, id), asio::use_future);
    // The length is declared up front, so it must equal what send_body writes in total.
    Outgoing request{id, url, "POST", {}, StreamBody{total}};
    auto head = co_await http_request(ctx, std::move(request));
    if (!head) {
        throw std::runtime_error(head.error());
    }
    std::string answer;
    for (;;) {
        auto chunk = co_await http_read(ctx.exchanges, id);
        if (!chunk) {
            throw std::runtime_error(chunk.error());
        }
        // As in download, the trailing flag byte is left out of the text.
        answer.append(chunk->begin(), chunk->end() - 1);
        if (chunk->back() == 1) {
            break;
        }
    }
    // Rethrows anything send_body threw, which would otherwise be lost with the future.
    sending.get();
    co_return answer;
}

double seconds_of(const std::function<void()>& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best time of each of the two over `rounds` rounds that take turns, so that load from
// other work falls on both alike.
std::pair<double, double> best_of_turns(const std::function<void()>& bridge,
                                        const std::function<void()>& curl) {
    // The starting values are far above any real round, so the first round replaces them. The
    // minimum is kept because other load can only make a round slower.
    std::pair<double, double> best{1e9, 1e9};
    for (int i = 0; i < rounds; ++i) {
        best.first = std::min(best.first, seconds_of(bridge));
        best.second = std::min(best.second, seconds_of(curl));
    }
    return best;
}

} // namespace

int main() {
    return bench::with_peers([](testing::PeerServers& peers, const std::filesystem::path& dir) {
        std::string ca = peers.ca_file().string();
        auto file = dir / "upload.bin";
        {
            // The scope closes the stream, which flushes the file before curl first reads it.
            // Calling upload_bytes() here also builds the shared buffer before anything is timed
            // or measured.
            std::ofstream out(file, std::ios::binary);
            const Bytes& bytes = upload_bytes();
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        // Declared before the client and the exchanges, which use its executor, so that it is
        // destroyed after them.
        Runtime runtime(2, 1);
        auto net = Net::build({user_agent(), ca}, runtime.executor());
        if (!net) {
            throw std::runtime_error(net.error());
        }
        Exchanges exchanges(runtime.executor());
        RequestContext ctx{(*net)->exchange_client(), exchanges, peers.api_origins(), "", "en"};
        // VmHWM is the peak resident size of the process, so the difference from the second
        // reading is how far the transfers raised that peak.
        long rss_before = testing::status_kib("VmHWM");
        // Every bridge transfer takes a fresh id from this counter, across rounds, directions and
        // protocols, so no two share an exchange.
        std::uint32_t id = 1;

        std::printf("%-8s %-9s %12s %12s %8s\n", "protocol", "direction", "bridge MB/s",
                    "curl MB/s", "ratio");
        for (auto [server, flag] : {std::pair{"h1", "--http1.1"}, std::pair{"h2", "--http2"}}) {
            std::string base = peers.origin(server);
            std::string down_url = base + "/bytes/" + std::to_string(total);
            auto [bridge_down, curl_down] = best_of_turns(
                [&] {
                    // get() blocks the main thread until the transfer has ended and rethrows its
                    // exception, so the time covers the whole transfer and a failure ends the run.
                    auto seen = asio::co_spawn(asio::make_strand(runtime.executor()),
                                               download(ctx, down_url, id++), asio::use_future)
                                    .get();
                    if (seen != total) {
                        throw std::runtime_error("short download");
                    }
                },
                [&] {
                    // curl's process start is inside the timed call and counts towards its figure.
                    // Writing to /dev/null keeps disk writes out of it.
                    if (testing::run_program({"curl", "-sS", flag, "--cacert", ca, "-o",
                                              "/dev/null", down_url}) != 0) {
                        throw std::runtime_error("curl download failed");
                    }
                });
            auto [bridge_up, curl_up] = best_of_turns(
                [&] {
                    auto answer =
                        asio::co_spawn(asio::make_strand(runtime.executor()),
                                       upload(ctx, base + "/upload", id++), asio::use_future)
                            .get();
                    if (answer.find("\"mismatches\":0") == std::string::npos) {
                        throw std::runtime_error("upload arrived damaged: " + answer);
                    }
                },
                [&] {
                    // -T alone would send a PUT, so -X POST makes the method match the bridge's.
                    if (testing::run_program({"curl", "-sS", flag, "--cacert", ca, "-o",
                                              "/dev/null", "-X", "POST", "-T", file.string(),
                                              base + "/upload"}) != 0) {
                        throw std::runtime_error("curl upload failed");
                    }
                });
            // Takes seconds and prints MB/s in units of 10^6 bytes. With the bridge at 0.5 s and
            // curl at 0.4 s the row reads 200.0, 250.0 and 0.80, so a ratio above 1 means that the
            // bridge was faster.
            auto row = [&](const char* direction, double bridge, double curl) {
                std::printf("%-8s %-9s %12.1f %12.1f %8.2f\n", server, direction,
                            total / bridge / 1e6, total / curl / 1e6, curl / bridge);
            };
            row("download", bridge_down, curl_down);
            row("upload", bridge_up, curl_up);
        }
        std::printf("bench process peak RSS: %.1f MiB before the transfers, %.1f MiB after "
                    "(both include the 100 MB upload buffer made before the first figure)\n",
                    static_cast<double>(rss_before) / 1024,
                    static_cast<double>(testing::status_kib("VmHWM")) / 1024);
    });
}
