#include "http/sync.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace parvel::http {

void AsyncMutex::Guard::release() {
    if (mutex_) {
        (void)mutex_->channel_.try_receive([](boost::system::error_code) {});
        mutex_ = nullptr;
    }
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    co_await channel_.async_send(boost::system::error_code{}, asio::use_awaitable);
    co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    if (!channel_.try_send(boost::system::error_code{})) {
        return std::nullopt;
    }
    return Guard(this);
}

} // namespace parvel::http
