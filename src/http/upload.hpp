#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "http/sync.hpp"
#include "runtime/signal.hpp"

namespace parvel::http {

using Bytes = std::vector<std::uint8_t>;

// The request body's path from http_write to the transfer: room for one chunk, an empty chunk
// ends the body. The receiving side is the transfer; when it goes away it closes the channel so
// that a waiting sender stops with false instead of waiting for room that never comes.
class UploadChannel {
public:
    explicit UploadChannel(const asio::any_io_executor& ex) : channel_(ex, 1), gone_(ex) {}

    // Places `chunk`, waiting for room. False when `cancel` is set first, or when the receiving
    // side is gone before it took the chunk. One send at a time.
    asio::awaitable<bool> send(Bytes chunk, Signal& cancel);

    // Receiving side. Takes a queued chunk without waiting; false when none is there.
    bool try_receive(Bytes& out);
    // Waits for the next chunk; the handler gets an error once the channel is closed. The
    // handler keeps its executor.
    template <class Handler> void async_receive(Handler&& handler) {
        auto ex = asio::get_associated_executor(handler, channel_.get_executor());
        channel_.async_receive(
            asio::bind_executor(ex, [this, h = std::forward<Handler>(handler)](
                                        boost::system::error_code ec, Bytes chunk) mutable {
                if (!ec) {
                    received_.fetch_add(1);
                }
                std::move(h)(ec, std::move(chunk));
            }));
    }
    // The receiving side is gone: every waiting and later send answers false, except the
    // end of body when the transfer had read the whole body (`complete`) before it finished.
    // The channel is cancelled, not closed: Asio 1.81 mistakes a sender waiting on a closed
    // channel for a receiver when that sender is then cancelled.
    void close(bool complete = false) {
        complete_.store(complete);
        gone_.set();
        channel_.cancel();
    }
    bool closed() const { return gone_.is_set(); }

private:
    asio::experimental::concurrent_channel<void(boost::system::error_code, Bytes)> channel_;
    Signal gone_;
    std::atomic<bool> complete_{false};
    // Chunks placed and chunks taken, in order (sends are made one at a time): a send whose
    // chunk was taken succeeded, even when the transfer finished before its completion ran.
    std::uint64_t sent_ = 0;
    std::atomic<std::uint64_t> received_{0};
};

} // namespace parvel::http
