// The one-way signal the network bridges wait on: set from any thread, waited on by many tasks,
// and a wait that loses a race is cancelled without being woken.

#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "runtime/signal.hpp"

namespace parvel {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// Generous: only a hang fails on it.
constexpr auto hang = 20s;

TEST(Signal, WakesEveryWaiterBeforeAndAfterItIsSet) {
    asio::thread_pool pool(3);
    Signal signal(pool.get_executor());
    EXPECT_FALSE(signal.is_set());
    auto wait_on = [&](auto executor) {
        return asio::co_spawn(executor, signal.wait(), asio::use_future);
    };
    // Waiters on the pool and on a strand of it, all before the signal is set.
    auto a = wait_on(pool.get_executor());
    auto b = wait_on(pool.get_executor());
    auto c = wait_on(asio::make_strand(pool));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(a.wait_for(0s), std::future_status::timeout) << "woken before it was set";

    std::thread([&] { signal.set(); }).join();
    EXPECT_TRUE(signal.is_set());
    for (auto* f : {&a, &b, &c}) {
        ASSERT_EQ(f->wait_for(hang), std::future_status::ready);
        EXPECT_NO_THROW(f->get());
    }
    // A wait that starts once it is set completes at once, also twice.
    for (int i = 0; i < 2; ++i) {
        auto late = wait_on(pool.get_executor());
        ASSERT_EQ(late.wait_for(hang), std::future_status::ready);
        EXPECT_NO_THROW(late.get());
    }
    signal.set(); // setting again changes nothing
    EXPECT_TRUE(signal.is_set());
}

TEST(Signal, AWaitThatLosesARaceIsCancelledAndTheSignalStillWorks) {
    asio::io_context io;
    Signal signal(io.get_executor());
    auto race = [&]() -> asio::awaitable<std::size_t> {
        asio::steady_timer timer(io, 10ms);
        auto winner = co_await (signal.wait() || timer.async_wait(asio::use_awaitable));
        co_return winner.index();
    };
    auto first = asio::co_spawn(io, race(), asio::use_future);
    io.run_for(hang);
    ASSERT_EQ(first.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(first.get(), 1u) << "the timer wins while the signal is not set";

    // The cancelled wait left nothing behind: a new race is won by the signal once it is set.
    io.restart();
    auto second = asio::co_spawn(io, race(), asio::use_future);
    asio::post(io, [&] { signal.set(); });
    io.run_for(hang);
    ASSERT_EQ(second.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(second.get(), 0u);
}

} // namespace
} // namespace parvel
