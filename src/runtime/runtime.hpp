#pragma once

#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace parvel {

namespace asio = boost::asio;

// The completion of a task that nobody awaits: an exception escaping it is a programming error and
// ends the process.
inline void rethrow_escaped(const std::exception_ptr& failure) {
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The asynchronous run time: one io_context served by a small worker pool for asynchronous
// commands and background tasks, a second one served by a single thread for connections whose
// round trips are short (see serial_executor()), and a separate pool for blocking file and
// credential work.
class Runtime {
public:
    explicit Runtime(unsigned workers = default_workers(), unsigned blocking = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }
    asio::io_context& context() { return io_; }
    // One thread runs everything here. A completion is then handled by the thread that saw it,
    // where a pool would often hand it to another thread first: a wake-up and a switch that a
    // ping-pong of small messages pays on every leg. Its handlers never run at the same time as
    // each other (an implicit strand), so tasks here need no strand of their own.
    asio::any_io_executor serial_executor() { return serial_.get_executor(); }

    // Starts a task on a given executor of this run time (a strand, say); an exception escaping
    // it is a programming error and ends the process.
    template <class Executor, class Awaitable> void spawn_on(Executor executor, Awaitable&& task) {
        asio::co_spawn(std::move(executor), std::forward<Awaitable>(task), rethrow_escaped);
    }

    // Stops accepting work and joins every thread; pending tasks are not run.
    void stop();
    // After stop(): destroys every handler still waiting in the run time's contexts (timers,
    // sockets, queued work), unwinding the coroutines they hold, while every context and its
    // services still exist. Unwinding a coroutine of another executor (the main thread's) posts
    // it there, so the owner of that executor drops its queue after this, and calls this again
    // if that dropped anything. May be called any number of times.
    void drop_pending();

    static unsigned default_workers();

private:
    // Asio destroys a context's pending handlers only in its destructor, and then also destroys
    // its services one by one: a handler destroyed there that unwinds a coroutine holding a timer
    // of a context destroyed before reaches freed memory. These let the run time destroy the
    // handlers first, with every service of every context still in place.
    class Context : public asio::io_context {
    public:
        using io_context::io_context;
        void drop_pending() { shutdown(); }
    };
    class Pool : public asio::thread_pool {
    public:
        using thread_pool::thread_pool;
        void drop_pending() { shutdown(); }
    };

    Context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    Context serial_{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> serial_guard_;
    Pool blocking_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

} // namespace parvel
