#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include "socket/done_at_once.hpp"

namespace parvel::socket {

// Hands a connection whose upgrade we performed ourselves to the WebSocket framing library.
//
// Boost.Beast 1.81 opens a client stream only through its own handshake, which reads the whole
// answer (body included) with a fixed 8 KiB head limit, and it has no way to take over a
// connection upgraded elsewhere. So the real exchange is ours, and the library's handshake then
// runs against this layer alone: while handing over, what the library writes goes nowhere and
// what it reads is `replay` (an answer to its own request, then whatever the server sent after
// its real answer); once handed over, everything passes through to the connection.
template <class Next> class HandoverStream {
public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    explicit HandoverStream(Next next) : next_(std::move(next)) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    [[nodiscard]] const Next& next_layer() const noexcept { return next_; }

    void start_handover(std::string replay) {
        replay_ = std::move(replay);
        replayed_ = 0;
        handing_over_ = true;
    }
    // Writes reach the connection again; bytes of the replay not yet read still come first.
    void finish_handover() { handing_over_ = false; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        if (replayed_ == replay_.size()) {
            return next_.async_read_some(buffers, std::forward<Token>(token));
        }
        std::size_t n = boost::asio::buffer_copy(
            buffers, boost::asio::buffer(replay_.data() + replayed_, replay_.size() - replayed_));
        replayed_ += n;
        if (replayed_ == replay_.size()) {
            replay_ = std::string();
            replayed_ = 0;
        }
        return done_at_once(n, std::forward<Token>(token), next_);
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        if (!handing_over_) {
            return next_.async_write_some(buffers, std::forward<Token>(token));
        }
        return done_at_once(boost::asio::buffer_size(buffers), std::forward<Token>(token), next_);
    }

private:
    Next next_;
    std::string replay_;
    std::size_t replayed_ = 0;
    bool handing_over_ = false;
};

} // namespace parvel::socket
