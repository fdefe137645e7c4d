#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/no_throw.hpp"

namespace parvel {

// What a task answers when its blocking work fails as a task rather than with an error of its own.
inline constexpr const char* background_failed = "background task failed";

// GCC 12.2 workaround, for on_blocking, run_on and on_main: a capturing lambda or a coroutine call
// made inside the co_await expression is destroyed twice (double free), so both are made
// beforehand: pass `work` and `task` as named variables.

// Runs `work` (answering a std::expected<T, std::string>) on the blocking pool and resumes on
// the caller's executor with its result; a task that throws answers background_failed.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> on_blocking(boost::asio::any_io_executor pool,
                                                                Work work) {
    using Answer = std::invoke_result_t<Work&>;
    auto task = [](Work w) -> boost::asio::awaitable<Answer> { co_return w(); };
    // Made before it is awaited (the GCC 12 note above).
    auto started = task(std::move(work));
    auto done = co_await boost::asio::co_spawn(pool, std::move(started), no_throw);
    if (std::get<0>(done)) {
        co_return std::unexpected(std::string(background_failed));
    }
    co_return std::move(std::get<1>(done));
}

// Runs `task` on `executor` and resumes on the caller's executor with its answer; what the task
// throws is thrown here.
template <class Executor, class T>
boost::asio::awaitable<T> run_on(Executor executor, boost::asio::awaitable<T> task) {
    co_return co_await boost::asio::co_spawn(std::move(executor), std::move(task),
                                             boost::asio::use_awaitable);
}

// Runs `task` on the shell's main thread (through its executor()), as run_on does.
template <class Shell, class T>
boost::asio::awaitable<T> on_main(Shell& shell, boost::asio::awaitable<T> task) {
    return run_on(shell.executor(), std::move(task));
}

} // namespace parvel
