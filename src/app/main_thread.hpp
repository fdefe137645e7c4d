#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace parvel {

// The answer side of a main-thread request: call it once with the value. If it is dropped
// without an answer, the waiting task gets the fallback, so a lost answer never hangs a task.
template <class T> using Reply = std::move_only_function<void(T)>;

namespace detail {
template <class T, class Handler> class Once {
public:
    Once(Handler h, T fallback) : handler_(std::move(h)), fallback_(std::move(fallback)) {}
    ~Once() { fire(std::move(fallback_)); }
    void fire(T value) {
        std::unique_lock lock(mutex_);
        if (done_) {
            return;
        }
        done_ = true;
        lock.unlock();
        auto ex = asio::get_associated_executor(handler_);
        asio::post(ex, [h = std::move(handler_), v = std::move(value)]() mutable {
            std::move(h)(std::move(v));
        });
    }

private:
    std::mutex mutex_;
    bool done_ = false;
    Handler handler_;
    T fallback_;
};
} // namespace detail

// Runs `start(reply)` on the main thread and waits, without blocking any thread, until the
// reply is given (by then or later, e.g. when a dialog closes).
template <class T, class Start>
asio::awaitable<T> ask_main_thread(shell::Shell& shell, T fallback, Start start) {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
        [&shell, fallback = std::move(fallback), start = std::move(start)](auto handler) mutable {
            using Handler = decltype(handler);
            auto once = std::make_shared<detail::Once<T, Handler>>(std::move(handler), fallback);
            shell.post([start = std::move(start), once]() mutable {
                start(Reply<T>([once](T v) { once->fire(std::move(v)); }));
            });
        },
        asio::use_awaitable);
}

} // namespace parvel
