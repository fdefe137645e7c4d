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
    const std::uint64_t mine = ++sent_;
    auto place = placed(channel_, std::move(chunk));
    auto cancelled = cancel.wait();
    auto gone = gone_.wait();
    auto outcome = co_await (std::move(place) || std::move(cancelled) || std::move(gone));
    if (outcome.index() == 0 && std::get<0>(outcome)) {
        co_return true;
    }
    if (cancel.is_set()) {
        co_return false;
    }
    // The transfer may take the chunk and finish before the completion of the send runs: with
    // an announced length it ends once that many bytes went out, and then the end marker need
    // not arrive at all.
    const bool taken = received_.load() >= mine;
    co_return taken || (end && gone_.is_set() && complete_.load());
}

bool UploadChannel::try_receive(Bytes& out) {
    bool got = false;
    bool taken = channel_.try_receive([&out, &got](boost::system::error_code ec, Bytes chunk) {
        if (!ec) {
            out = std::move(chunk);
            got = true;
        }
    });
    if (got) {
        received_.fetch_add(1);
    }
    return taken;
}

} // namespace parvel::http
