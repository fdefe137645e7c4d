#include "http/sync.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace parvel::http {

namespace {
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);
}

asio::awaitable<void> Signal::wait() {
    if (set_.load()) {
        co_return;
    }
    // Only closing ends this receive (nobody sends); a cancellation of the waiting task ends it
    // too, which is what racing it against other work relies on.
    auto [ec] = co_await channel_.async_receive(no_throw);
    if (ec == asio::error::operation_aborted) {
        throw boost::system::system_error(ec);
    }
}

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

asio::awaitable<void> Wakeup::wait() {
    co_await channel_.async_receive(asio::use_awaitable);
}

} // namespace parvel::http
