// The one owner of a system or library handle: it lets its handle go exactly once, and never
// lets go of the handle type's empty value.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/handle.hpp"

namespace parvel::core {
namespace {

// What each owner let go, in order.
std::vector<int> closed_fds;
std::vector<void*> closed_handles;

void close_fd(int fd) {
    closed_fds.push_back(fd);
}
// A free function with an answer, as CloseHandle has one.
int close_handle(void* handle) {
    closed_handles.push_back(handle);
    return 1;
}
// The sentinel of FileHandle below: -1 made a pointer, like INVALID_HANDLE_VALUE.
void* invalid_handle() {
    return reinterpret_cast<void*>(
        static_cast<std::intptr_t>(-1)); // NOLINT(performance-no-int-to-ptr)
}
void* handle_at(std::intptr_t value) {
    return reinterpret_cast<void*>(value); // NOLINT(performance-no-int-to-ptr)
}

using Fd = Handle<int, close_fd, -1>;
using FileHandle = Handle<void*, close_handle, -1>;
using Pointer = Handle<void*, close_handle>;

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        closed_fds.clear();
        closed_handles.clear();
    }
};

TEST_F(HandleTest, LetsItsHandleGoOnceWhenItGoes) {
    {
        const Fd fd(7);
        EXPECT_TRUE(fd);
        EXPECT_EQ(fd.get(), 7);
        EXPECT_TRUE(closed_fds.empty());
    }
    EXPECT_EQ(closed_fds, std::vector<int>{7});
}

TEST_F(HandleTest, EmptyValuesAreNeverLetGo) {
    {
        const Fd none;
        const Fd minus_one(-1);
        const FileHandle invalid;
        const FileHandle given_invalid(invalid_handle());
        // nullptr is a handle like any other where the sentinel is another value.
        const FileHandle null_handle(nullptr);
        const Pointer null_pointer;
        EXPECT_FALSE(none);
        EXPECT_FALSE(minus_one);
        EXPECT_EQ(none.get(), -1);
        EXPECT_FALSE(invalid);
        EXPECT_EQ(invalid.get(), invalid_handle());
        EXPECT_FALSE(given_invalid);
        EXPECT_TRUE(null_handle);
        EXPECT_FALSE(null_pointer);
        EXPECT_EQ(null_pointer.get(), nullptr);
    }
    EXPECT_TRUE(closed_fds.empty());
    EXPECT_EQ(closed_handles, std::vector<void*>{nullptr});
}

TEST_F(HandleTest, AMoveHandsOwnershipOver) {
    Fd first(3);
    Fd second(std::move(first));
    EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move): a moved-from owner is empty
    EXPECT_EQ(second.get(), 3);
    EXPECT_TRUE(closed_fds.empty());

    // Assigning lets the target's own handle go at once and takes the other's.
    Fd third(4);
    third = std::move(second);
    EXPECT_EQ(closed_fds, std::vector<int>{4});
    EXPECT_EQ(third.get(), 3);
    EXPECT_FALSE(second); // NOLINT(bugprone-use-after-move)

    // Moving an owner onto itself keeps its handle.
    auto& same = third;
    third = std::move(same);
    EXPECT_EQ(third.get(), 3);
    EXPECT_EQ(closed_fds, std::vector<int>{4});

    first = Fd();
    third = Fd();
    EXPECT_EQ(closed_fds, (std::vector<int>{4, 3}));
}

TEST_F(HandleTest, ReleaseGivesTheHandleUpWithoutLettingItGo) {
    {
        FileHandle owned(handle_at(5));
        void* given = owned.release();
        EXPECT_EQ(given, handle_at(5));
        EXPECT_FALSE(owned);
        EXPECT_EQ(owned.get(), invalid_handle());
    }
    EXPECT_TRUE(closed_handles.empty());
}

TEST_F(HandleTest, ResetLetsTheOldHandleGoAndOwnsTheNew) {
    {
        FileHandle owned(handle_at(5));
        owned.reset(handle_at(6));
        EXPECT_EQ(closed_handles, std::vector<void*>{handle_at(5)});
        EXPECT_EQ(owned.get(), handle_at(6));
        owned.reset();
        EXPECT_EQ(closed_handles, (std::vector<void*>{handle_at(5), handle_at(6)}));
        EXPECT_FALSE(owned);
        owned.reset(); // nothing held: nothing let go
    }
    EXPECT_EQ(closed_handles, (std::vector<void*>{handle_at(5), handle_at(6)}));
}

TEST_F(HandleTest, PutLetsTheOldHandleGoAndTakesWhatACallWrites) {
    {
        Fd fd(8);
        int* out = fd.put();
        EXPECT_EQ(closed_fds, std::vector<int>{8});
        EXPECT_EQ(*out, -1);
        *out = 9; // as a call answering through a pointer would
        EXPECT_EQ(fd.get(), 9);
    }
    EXPECT_EQ(closed_fds, (std::vector<int>{8, 9}));
}

} // namespace
} // namespace parvel::core
