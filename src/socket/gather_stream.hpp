#pragma once

#include <cstddef>
#include <string>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

#include "socket/done_at_once.hpp"

namespace parvel::socket {

// Gathers what the framing library writes during a batch and sends it to the connection in one
// write when the batch ends: messages already queued behind each other leave in one TLS record
// and one system call instead of one each. Outside a batch every write passes through.
//
// Every operation, the framing library's writes included, must run on one strand: the batch's
// own write to the connection bypasses the library's write lock, and stays safe only because
// a write the library starts meanwhile (a pong of the reader) is gathered too.
template <class Next> class GatherStream {
public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    explicit GatherStream(Next next) : next_(std::move(next)) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    [[nodiscard]] const Next& next_layer() const noexcept { return next_; }

    // From now on writes are kept here until end_batch.
    void begin_batch() { gathering_ = true; }
    // The bytes gathered so far.
    [[nodiscard]] std::size_t gathered() const { return pending_.size(); }

    // Writes what was gathered, then what was gathered while that was written, until nothing
    // is left; then writes pass through again. What could not be written is dropped with the
    // error.
    boost::asio::awaitable<boost::system::error_code> end_batch() {
        boost::system::error_code ec;
        while (!ec && !pending_.empty()) {
            sending_.clear();
            sending_.swap(pending_);
            std::tie(ec, std::ignore) = co_await boost::asio::async_write(
                next_, boost::asio::buffer(sending_),
                boost::asio::as_tuple(boost::asio::use_awaitable));
        }
        pending_.clear();
        gathering_ = false;
        co_return ec;
    }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return next_.async_read_some(buffers, std::forward<Token>(token));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        if (!gathering_) {
            return next_.async_write_some(buffers, std::forward<Token>(token));
        }
        const std::size_t n = boost::asio::buffer_size(buffers);
        const std::size_t at = pending_.size();
        pending_.resize(at + n);
        boost::asio::buffer_copy(boost::asio::buffer(pending_.data() + at, n), buffers);
        return done_at_once(n, std::forward<Token>(token), next_);
    }

private:
    Next next_;
    bool gathering_ = false;
    std::string pending_;
    std::string sending_; // kept between batches, so its capacity is reused
};

} // namespace parvel::socket
