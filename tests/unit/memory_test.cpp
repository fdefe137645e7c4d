// Free heap pages given back to the system after start-up: what malloc keeps of freed chunks
// below a live one is resident until trimmed, and the trim must reach it.

#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "runtime/memory.hpp"

namespace parvel {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t mib = 1024 * 1024;

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// 48 MiB of small blocks, written so that they are resident, then freed below one block that
// stays: free() cannot hand them back, since they are not at the top of the heap.
class FreedBelowLiveBlock : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the heap here is not glibc's";
#endif
        std::vector<std::unique_ptr<char[]>> blocks;
        for (std::size_t i = 0; i < freed / block; ++i) {
            blocks.emplace_back(new char[block]);
            for (std::size_t at = 0; at < block; at += 512) {
                blocks.back()[at] = static_cast<char>(i);
            }
        }
        pin_.reset(new char[block]);
        pin_[0] = 1;
        before_ = resident_bytes();
        blocks.clear();
        ASSERT_GT(resident_bytes() + freed / 2, before_) << "free() already gave the pages back";
    }

    static constexpr std::size_t block = 4096;
    static constexpr std::size_t freed = 48 * mib;
    std::unique_ptr<char[]> pin_;
    std::size_t before_ = 0;
};

TEST_F(FreedBelowLiveBlock, ReleaseGivesThePagesBack) {
    EXPECT_TRUE(release_free_memory());
    EXPECT_LT(resident_bytes() + freed / 2, before_);
    EXPECT_EQ(pin_[0], 1);
}

TEST_F(FreedBelowLiveBlock, DelayedReleaseRunsOnItsExecutorOnly) {
    boost::asio::io_context context;
    release_free_memory_after(context.get_executor(), 20ms);
    EXPECT_GT(resident_bytes() + freed / 2, before_) << "released before its executor ran";
    context.run(); // returns once the wait has fired and the release has run
    EXPECT_LT(resident_bytes() + freed / 2, before_);
}

} // namespace
} // namespace parvel
