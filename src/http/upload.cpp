#include "http/upload.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/no_throw.hpp"

namespace parvel::http {

using namespace asio::experimental::awaitable_operators;

asio::awaitable<bool> UploadChannel::send(Bytes chunk, Signal& cancel) {
    bool end = chunk.empty();
    if (gone_.is_set() || cancel.is_set()) {
        co_return !cancel.is_set() && end && complete_.load();
    }
    auto placed = [](auto& channel, Bytes c) -> asio::awaitable<bool> {
        auto [ec] =
            co_await channel.async_send(boost::system::error_code{}, std::move(c), no_throw);
        co_return !ec;
    };
    auto place = placed(channel_, std::move(chunk));
    auto cancelled = cancel.wait();
    auto gone = gone_.wait();
    auto outcome = co_await (std::move(place) || std::move(cancelled) || std::move(gone));
    if (outcome.index() == 0 && std::get<0>(outcome)) {
        co_return true;
    }
    // A body of announced length is complete once that many bytes went out, and the transfer
    // may finish before the end marker arrives.
    co_return end && !cancel.is_set() && gone_.is_set() && complete_.load();
}

bool UploadChannel::try_receive(Bytes& out) {
    return channel_.try_receive([&out](boost::system::error_code ec, Bytes chunk) {
        if (!ec) {
            out = std::move(chunk);
        }
    });
}

} // namespace parvel::http
