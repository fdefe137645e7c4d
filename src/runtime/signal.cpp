#include "runtime/signal.hpp"

#include "runtime/no_throw.hpp"

namespace parvel {

boost::asio::awaitable<void> Signal::wait() {
    if (set_.load()) {
        co_return;
    }
    // Only closing ends this receive (nobody sends), unless the waiting task is cancelled.
    auto [ec] = co_await channel_.async_receive(no_throw);
    if (ec == boost::asio::error::operation_aborted) {
        throw boost::system::system_error(ec);
    }
}

} // namespace parvel
