#pragma once

#include <atomic>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

namespace parvel {

// A one-way flag that tasks can wait for: set once, it stays set. Any thread may set or test
// it; any number of tasks, on any executor, may wait, before or after it is set. A wait can be
// cancelled (racing it against other work with awaitable operators relies on that): it then
// ends with operation_aborted.
class Signal {
public:
    explicit Signal(const boost::asio::any_io_executor& executor) : channel_(executor) {}

    // Wakes every waiting task and every later one at once, by closing the channel nobody
    // sends on.
    void set() {
        set_.store(true);
        channel_.close();
    }
    [[nodiscard]] bool is_set() const { return set_.load(); }
    // Completes once the signal is set.
    [[nodiscard]] boost::asio::awaitable<void> wait();

private:
    std::atomic<bool> set_{false};
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

} // namespace parvel
