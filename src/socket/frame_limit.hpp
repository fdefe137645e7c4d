#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

namespace parvel::socket {

// The error of a received frame larger than the limit.
const boost::system::error_category& frame_limit_category();
inline boost::system::error_code frame_too_large() {
    return {1, frame_limit_category()};
}

// Follows the bytes a WebSocket client receives (the upgrade response, then frame headers and
// payloads) and says when a frame announces more payload than the limit allows. The framing
// library limits whole messages only.
class FrameLimitScanner {
public:
    explicit FrameLimitScanner(std::uint64_t limit) : limit_(limit) {}
    // False once a frame over the limit was seen.
    bool feed(const std::uint8_t* data, std::size_t size);

private:
    enum class State { response, header, payload };
    std::uint64_t limit_;
    State state_ = State::response;
    int crlf_matched_ = 0;
    std::uint8_t header_[14] = {};
    std::size_t header_have_ = 0;
    std::size_t header_need_ = 2;
    std::uint64_t payload_left_ = 0;
    bool failed_ = false;
};

// A stream layer that passes everything through and fails a read as soon as the incoming data
// holds a frame over the limit.
template <class Next> class FrameLimitStream {
public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    FrameLimitStream(Next next, std::uint64_t limit) : next_(std::move(next)), scanner_(limit) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    [[nodiscard]] const Next& next_layer() const noexcept { return next_; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
            [this, buffers, started = false](auto& self, boost::system::error_code ec = {},
                                             std::size_t n = 0) mutable {
                if (!started) {
                    started = true;
                    next_.async_read_some(buffers, std::move(self));
                    return;
                }
                if (!ec && !scan(buffers, n)) {
                    ec = frame_too_large();
                }
                self.complete(ec, n);
            },
            token, next_);
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return next_.async_write_some(buffers, std::forward<Token>(token));
    }

    // Once the WebSocket closing handshake is over (or failed), the connection is simply
    // closed. A TLS shutdown exchange here would only replace the error that ended the
    // connection with one about data arriving after our close notification.
    friend void teardown(boost::beast::role_type, FrameLimitStream& s,
                         boost::system::error_code& ec) {
        ec = {};
        boost::system::error_code ignored;
        auto& socket = boost::beast::get_lowest_layer(s.next_);
        socket.shutdown(socket.shutdown_both, ignored);
        socket.close(ignored);
    }
    template <class Handler>
    friend void async_teardown(boost::beast::role_type role, FrameLimitStream& s,
                               Handler&& handler) {
        boost::system::error_code ec;
        teardown(role, s, ec);
        boost::asio::post(s.get_executor(),
                          [h = std::forward<Handler>(handler), ec]() mutable { std::move(h)(ec); });
    }

private:
    template <class Buffers> bool scan(const Buffers& buffers, std::size_t n) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             n > 0 && it != boost::asio::buffer_sequence_end(buffers); ++it) {
            boost::asio::const_buffer b = *it;
            std::size_t take = std::min(n, b.size());
            if (!scanner_.feed(static_cast<const std::uint8_t*>(b.data()), take)) {
                return false;
            }
            n -= take;
        }
        return true;
    }

    Next next_;
    FrameLimitScanner scanner_;
};

} // namespace parvel::socket
