#pragma once

// Small waitable primitives for the bridge's tasks, built on Asio's thread-safe channel so
// that any worker thread may set, test or wait on them.

#include <atomic>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "runtime/bell.hpp"

namespace parvel::http {

namespace asio = boost::asio;

// An asynchronous mutex: waiting for it suspends the task, not the thread. The channel's one
// slot is the lock; a full slot makes later senders wait in order.
class AsyncMutex {
public:
    explicit AsyncMutex(const asio::any_io_executor& ex) : channel_(ex, 1) {}

    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : mutex_(m) {}
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        void release();

    private:
        AsyncMutex* mutex_ = nullptr;
    };

    asio::awaitable<Guard> lock();
    // The lock when nobody holds it, without waiting; nothing otherwise. Any thread.
    [[nodiscard]] std::optional<Guard> try_lock();

private:
    asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

// Wakes one waiting consumer; a wake-up given while nobody waits is kept (at most one).
class Wakeup {
public:
    explicit Wakeup(const asio::any_io_executor& ex) : bell_(ex) {}
    void notify() { bell_.ring(); }
    asio::awaitable<void> wait() { return bell_.wait(); }

private:
    Bell bell_;
};

} // namespace parvel::http
