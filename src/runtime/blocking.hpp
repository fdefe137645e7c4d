#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include "runtime/no_throw.hpp"

namespace parvel {

// What a task answers when its blocking work fails as a task rather than with an error of its own.
inline constexpr const char* background_failed = "background task failed";

// Runs `work` (answering a std::expected<T, std::string>) on the blocking pool and resumes on
// the caller's executor with its result; a task that throws answers background_failed. Pass
// `work` as a named variable: see the GCC 12 note below.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> on_blocking(boost::asio::any_io_executor pool,
                                                                Work work) {
    using Answer = std::invoke_result_t<Work&>;
    auto task = [](Work w) -> boost::asio::awaitable<Answer> { co_return w(); };
    // GCC 12.2 workaround: a capturing lambda or a coroutine call made inside the co_await
    // expression is destroyed twice (double free), so both are made beforehand.
    auto started = task(std::move(work));
    auto done = co_await boost::asio::co_spawn(pool, std::move(started), no_throw);
    if (std::get<0>(done)) {
        co_return std::unexpected(std::string(background_failed));
    }
    co_return std::move(std::get<1>(done));
}

} // namespace parvel
