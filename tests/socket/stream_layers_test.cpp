// The stream layers under the framing library: the frame-size scanner, the hand-over of a
// connection we upgraded ourselves, and the gathering of a batch's writes. The connection is a
// loopback TCP pair whose server end the test reads and writes as raw bytes.
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <gtest/gtest.h>

#include "socket/frame_limit.hpp"
#include "socket/gather_stream.hpp"
#include "socket/handover_stream.hpp"
#include "socket/handshake_rules.hpp"

namespace parvel::socket {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

// ---- The frame-size scanner ----

const std::string upgrade_answer = "HTTP/1.1 101 Switching Protocols\r\n"
                                   "Upgrade: websocket\r\n\r\n";

// A frame header announcing `length` bytes, in the shortest or the given length form (0: the
// 7-bit field, 2: the 16-bit one, 8: the 64-bit one), with a mask key when `masked`. The mask
// key's bytes are 0xFF, so a scanner that forgot them would read them as a huge frame.
Bytes header(std::uint64_t length, int form, bool masked) {
    Bytes h{0x82};
    const std::uint8_t mask_bit = masked ? 0x80 : 0x00;
    if (form == 0) {
        h.push_back(static_cast<std::uint8_t>(mask_bit | length));
    } else {
        h.push_back(static_cast<std::uint8_t>(mask_bit | (form == 2 ? 126 : 127)));
        for (int shift = (form - 1) * 8; shift >= 0; shift -= 8) {
            h.push_back(static_cast<std::uint8_t>(length >> shift));
        }
    }
    if (masked) {
        h.insert(h.end(), 4, 0xFF);
    }
    return h;
}

// The payload's bytes are 0xFF too: read as a header they announce a frame far over any limit.
void append_frame(Bytes& out, std::uint64_t length, int form, bool masked) {
    Bytes h = header(length, form, masked);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), length, 0xFF);
}

TEST(FrameLimitScanner, HeadersOfEveryFormSplitAtEveryOffset) {
    constexpr std::uint64_t limit = 300;
    struct Case {
        const char* name;
        std::uint64_t length;
        int form;
        bool allowed;
    };
    const Case cases[] = {
        {"2 bytes, empty", 0, 0, true},
        {"2 bytes, longest", 125, 0, true},
        {"4 bytes, at the limit", 300, 2, true},
        {"4 bytes, one over", 301, 2, false},
        // The high byte alone: a little-endian read would see 1.
        {"4 bytes, high byte", 0x0200, 2, false},
        {"10 bytes, at the limit", 300, 8, true},
        {"10 bytes, one over", 301, 8, false},
        // Only the top byte set: a reader of the low 32 bits would see 0.
        {"10 bytes, top byte", std::uint64_t{1} << 56, 8, false},
        {"10 bytes, 2^32", std::uint64_t{1} << 32, 8, false},
    };
    for (const auto& c : cases) {
        for (bool masked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (masked ? ", masked" : ", not masked"));
            // The answer, a small frame before, the frame under test (its payload only when
            // allowed), and an allowed frame after it, which the scanner must find in step.
            Bytes stream(upgrade_answer.begin(), upgrade_answer.end());
            append_frame(stream, 3, 0, masked);
            const std::size_t begin = stream.size();
            Bytes h = header(c.length, c.form, masked);
            stream.insert(stream.end(), h.begin(), h.end());
            const std::size_t header_end = stream.size();
            if (c.allowed) {
                stream.insert(stream.end(), c.length, 0xFF);
                append_frame(stream, 2, 0, masked);
            }
            for (std::size_t split = begin; split <= header_end; ++split) {
                FrameLimitScanner scanner(limit);
                const bool first = scanner.feed(stream.data(), split);
                const bool second = scanner.feed(stream.data() + split, stream.size() - split);
                // A frame over the limit is told once its whole header has been seen.
                EXPECT_EQ(first, c.allowed || split < header_end) << "split at " << split;
                EXPECT_EQ(second, c.allowed) << "split at " << split;
            }
            FrameLimitScanner bytewise(limit);
            bool ok = true;
            for (std::size_t i = 0; i < stream.size() && ok; ++i) {
                ok = bytewise.feed(&stream[i], 1);
                EXPECT_EQ(ok, c.allowed || i + 1 < header_end) << "byte " << i;
            }
        }
    }
}

TEST(FrameLimitScanner, FramesStartOnlyAfterTheAnswersEmptyLine) {
    // A head line holding bytes that would be a huge frame, and a lone CR before the end.
    std::string head = "HTTP/1.1 101 Switching Protocols\r\nX-Junk: \x82\x7F\r\r\n\r\n";
    Bytes stream(head.begin(), head.end());
    append_frame(stream, 100, 2, false);
    FrameLimitScanner scanner(100);
    EXPECT_TRUE(scanner.feed(stream.data(), stream.size()));
    // Once failed, it stays failed.
    Bytes over = header(101, 0, false);
    FrameLimitScanner failing(100);
    EXPECT_TRUE(failing.feed(reinterpret_cast<const std::uint8_t*>(upgrade_answer.data()),
                             upgrade_answer.size()));
    EXPECT_FALSE(failing.feed(over.data(), over.size()));
    Bytes small = header(1, 0, false);
    EXPECT_FALSE(failing.feed(small.data(), small.size()));
}

// ---- The layers on a connection ----

using Stack = FrameLimitStream<GatherStream<HandoverStream<tcp::socket>>>;
using Ws = beast::websocket::stream<Stack>;

// A connected loopback pair: `client` runs on the test's io_context, `server` is read and
// written with blocking calls from the test's thread.
struct Connection {
    asio::io_context io;
    asio::io_context server_io;
    tcp::socket server{server_io};
    std::unique_ptr<Ws> ws;

    explicit Connection(std::uint64_t frame_limit = 1u << 30) {
        tcp::acceptor acceptor(server_io, {asio::ip::address_v4::loopback(), 0});
        tcp::socket client(io);
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
        ws = std::make_unique<Ws>(Stack(GatherStream<HandoverStream<tcp::socket>>(
                                            HandoverStream<tcp::socket>(std::move(client))),
                                        frame_limit));
        ws->read_message_max(0);
        ws->auto_fragment(false);
    }
    HandoverStream<tcp::socket>& handover() { return ws->next_layer().next_layer().next_layer(); }
    GatherStream<HandoverStream<tcp::socket>>& gather() { return ws->next_layer().next_layer(); }

    // The library's handshake against the hand-over, as the socket client runs it: its
    // request goes nowhere and it reads our answer followed by `after_answer`.
    void hand_over(const std::string& after_answer) {
        ws->set_option(beast::websocket::stream_base::decorator(
            [this, after_answer](beast::websocket::request_type& req) {
                handover().start_handover(
                    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                    websocket_accept_key(req[beast::http::field::sec_websocket_key]) + "\r\n\r\n" +
                    after_answer);
            }));
        beast::error_code result = asio::error::would_block;
        ws->async_handshake("localhost", "/", [&](beast::error_code ec) { result = ec; });
        io.run();
        io.restart();
        handover().finish_handover();
        ASSERT_FALSE(result) << result.message();
    }

    std::string read_message() {
        beast::flat_buffer buffer;
        beast::error_code result = asio::error::would_block;
        ws->async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
        io.run();
        io.restart();
        EXPECT_FALSE(result) << result.message();
        return beast::buffers_to_string(buffer.data());
    }

    // One frame as the server's end reads it, the payload unmasked.
    struct Frame {
        std::uint8_t opcode = 0;
        std::string payload;
    };
    Frame server_read_frame() {
        std::uint8_t h[2];
        asio::read(server, asio::buffer(h));
        std::uint64_t length = h[1] & 0x7F;
        if (length >= 126) {
            std::uint8_t ext[8];
            const std::size_t n = length == 126 ? 2 : 8;
            asio::read(server, asio::buffer(ext, n));
            length = 0;
            for (std::size_t i = 0; i < n; ++i) {
                length = (length << 8) | ext[i];
            }
        }
        std::uint8_t mask[4] = {};
        if (h[1] & 0x80) {
            asio::read(server, asio::buffer(mask));
        }
        Frame f{static_cast<std::uint8_t>(h[0] & 0x0F), std::string(length, '\0')};
        asio::read(server, asio::buffer(f.payload));
        for (std::size_t i = 0; i < f.payload.size(); ++i) {
            f.payload[i] = static_cast<char>(f.payload[i] ^ mask[i % 4]);
        }
        return f;
    }
    void server_write(const std::string& bytes) { asio::write(server, asio::buffer(bytes)); }
};

// An unmasked text frame from the server.
std::string server_text(const std::string& text) {
    return std::string{'\x81', static_cast<char>(text.size())} + text;
}

TEST(HandoverStream, TheLibrarysHandshakeReadsTheReplayAndSendsNothing) {
    Connection c;
    // Two frames the server sent right behind its real answer, the second split.
    const std::string early = server_text("first") + server_text("second");
    c.hand_over(early.substr(0, early.size() - 3));
    // The rest of the split frame comes from the connection, then a later frame.
    c.server_write(early.substr(early.size() - 3) + server_text("later"));
    EXPECT_EQ(c.read_message(), "first");
    EXPECT_EQ(c.read_message(), "second");
    EXPECT_EQ(c.read_message(), "later");

    // What the server gets first is our frame: the library's upgrade request went nowhere.
    beast::error_code result = asio::error::would_block;
    const std::string hello = "hello";
    c.ws->text(true);
    c.ws->async_write(asio::buffer(hello), [&](beast::error_code ec, std::size_t) { result = ec; });
    c.io.run();
    ASSERT_FALSE(result) << result.message();
    auto frame = c.server_read_frame();
    EXPECT_EQ(frame.opcode, 1);
    EXPECT_EQ(frame.payload, "hello");
}

TEST(HandoverStream, ReplayLeftUnreadAtTheEndOfTheHandOverStillComesFirst) {
    Connection c;
    HandoverStream<tcp::socket>& h = c.handover();
    h.start_handover("abcdef");
    // While handing over, writes are swallowed.
    std::size_t written = 0;
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    h.async_write_some(asio::buffer(request),
                       [&](beast::error_code, std::size_t n) { written = n; });
    c.io.run();
    c.io.restart();
    EXPECT_EQ(written, 18u);
    char part[4] = {};
    std::size_t got = 0;
    h.async_read_some(asio::buffer(part), [&](beast::error_code, std::size_t n) { got = n; });
    c.io.run();
    c.io.restart();
    EXPECT_EQ(std::string(part, got), "abcd");
    h.finish_handover();
    const std::string after = "xy";
    h.async_write_some(asio::buffer(after), [](beast::error_code, std::size_t) {});
    c.io.run();
    c.io.restart();
    c.server_write("gh");
    std::string rest;
    while (rest.size() < 4) {
        h.async_read_some(asio::buffer(part), [&](beast::error_code ec, std::size_t n) {
            ASSERT_FALSE(ec);
            rest.append(part, n);
        });
        c.io.run();
        c.io.restart();
    }
    EXPECT_EQ(rest, "efgh");
    // Only the write after the hand-over reached the connection.
    char seen[2];
    asio::read(c.server, asio::buffer(seen));
    EXPECT_EQ(std::string(seen, 2), "xy");
}

TEST(FrameLimitStream, AReadHoldingAFrameOverTheLimitFails) {
    Connection c(100);
    c.hand_over("");
    Bytes frame{0x82, 126, 0x00, 101};
    frame.insert(frame.end(), 101, 'x');
    c.server_write(std::string(frame.begin(), frame.end()));
    beast::flat_buffer buffer;
    beast::error_code result;
    c.ws->async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
    c.io.run();
    EXPECT_EQ(result, frame_too_large());
}

// Everything runs on one thread here, the rule the gather layer depends on: a pong the library
// writes while the batch's own write is still on its way must be gathered behind it, not put
// into the middle of it.
TEST(GatherStream, ALibraryWriteDuringTheBatchsOwnWriteIsGatheredBehindIt) {
    Connection c;
    c.hand_over("");
    auto& gather = c.gather();
    // Far more than the loopback's socket buffers hold: the batch's write stays unfinished
    // until the server reads.
    const std::string big(32u << 20, 'b');
    std::promise<void> flushing;
    std::promise<void> pong_gathered;
    bool in_flush = false;
    std::size_t gathered_by_write = 0;
    beast::error_code written = asio::error::would_block;
    beast::error_code flushed = asio::error::would_block;
    beast::error_code read_end;
    beast::flat_buffer buffer;

    // The reader answers the server's ping with a pong of its own.
    c.ws->async_read(buffer, [&](beast::error_code ec, std::size_t) { read_end = ec; });
    gather.begin_batch();
    c.ws->binary(true);
    c.ws->async_write(asio::buffer(big), [&](beast::error_code ec, std::size_t) {
        written = ec;
        gathered_by_write = gather.gathered();
        in_flush = true;
        asio::co_spawn(c.io, gather.end_batch(),
                       [&](const std::exception_ptr&, beast::error_code end) { flushed = end; });
        flushing.set_value();
    });
    // On the same thread: tells the test once the flush is under way and something new was
    // gathered (all that can come is the pong).
    asio::steady_timer tick(c.io);
    std::function<void()> watch = [&] {
        if (in_flush && gather.gathered() > 0) {
            pong_gathered.set_value();
            return;
        }
        tick.expires_after(std::chrono::milliseconds(1));
        tick.async_wait([&](beast::error_code) { watch(); });
    };
    asio::post(c.io, watch);
    std::future<void> flushing_seen = flushing.get_future();
    std::future<void> gathered_seen = pong_gathered.get_future();
    std::thread loop([&] { c.io.run(); });

    const auto stop = [&] {
        c.io.stop();
        loop.join();
    };
    if (flushing_seen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        stop();
        FAIL() << "the batch's flush never started";
    }
    c.server_write(std::string{'\x89', '\x04'} + "ping");
    if (gathered_seen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        stop();
        FAIL() << "the pong was not gathered while the batch's own write was on its way";
    }
    // Now the server reads: the whole message, then the pong.
    auto first = c.server_read_frame();
    auto second = c.server_read_frame();
    // Ends the reader.
    c.server.close();
    loop.join();
    EXPECT_FALSE(written) << written.message();
    EXPECT_GT(gathered_by_write, big.size()) << "the message was gathered, not sent";
    EXPECT_EQ(first.opcode, 2);
    EXPECT_TRUE(first.payload == big) << "the message arrived whole";
    EXPECT_EQ(second.opcode, 0xA);
    EXPECT_EQ(second.payload, "ping");
    EXPECT_FALSE(flushed) << flushed.message();
    EXPECT_EQ(gather.gathered(), 0u);
    EXPECT_TRUE(read_end) << "the reader ended with the connection";
}

} // namespace
} // namespace parvel::socket
