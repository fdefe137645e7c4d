// The main thread's task queue every shell runs: order, wake-ups, the drains of the three loops,
// the exit code and dropping what is left.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/task_queue.hpp"

namespace parvel::shell {
namespace {

// The Win32 loop's drain: the tasks there were when it began, one at a time.
void drain_one_at_a_time(TaskQueue& queue) {
    const std::size_t count = queue.start_drain();
    for (std::size_t i = 0; i < count; ++i) {
        Task task = queue.take_one();
        if (!task) {
            break;
        }
        task();
    }
}

TEST(TaskQueue, ABurstOfPostsWakesTheLoopOnceUntilItTakesTasks) {
    int wakes = 0;
    std::vector<int> ran;
    TaskQueue queue([&wakes] { ++wakes; });
    for (int i = 0; i < 3; ++i) {
        queue.post([&ran, i] { ran.push_back(i); });
    }
    EXPECT_EQ(wakes, 1);
    for (auto& task : queue.take_all()) {
        task();
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    // Each way of taking spends the wake-up.
    queue.post([&ran] { ran.push_back(3); });
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(queue.start_drain(), 1u);
    queue.post([&ran] { ran.push_back(4); });
    EXPECT_EQ(wakes, 3) << "posted after the drain began: the loop must come back for it";
    queue.take_one()();
    queue.take_one()();
    EXPECT_FALSE(queue.take_one());
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskQueue, ANestedLoopKeepsDrainingInOrderOneTaskAtATime) {
    // A task that runs a modal dialog runs the loop inside it: that loop takes the tasks after
    // it, in order, and the outer drain goes on with what is queued then, running none twice.
    std::vector<std::string> ran;
    TaskQueue queue([] {});
    queue.post([&] {
        ran.emplace_back("dialog opens");
        drain_one_at_a_time(queue);
        ran.emplace_back("dialog closes");
    });
    queue.post([&] {
        ran.emplace_back("b");
        queue.post([&] { ran.emplace_back("posted by b"); });
    });
    queue.post([&] { ran.emplace_back("c"); });
    drain_one_at_a_time(queue);
    const std::vector<std::string> expected{"dialog opens", "b", "c", "dialog closes",
                                            "posted by b"};
    EXPECT_EQ(ran, expected);
    drain_one_at_a_time(queue);
    EXPECT_EQ(ran, expected);
}

TEST(TaskQueue, TasksFromManyThreadsKeepEachThreadsOrder) {
    constexpr int threads = 4;
    constexpr int per_thread = 500;
    // As the headless loop on Windows sleeps: on the queue's own lock.
    std::condition_variable cv;
    auto sleep = [&cv](std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
        cv.wait(lock, ready);
    };
    TaskQueue queue([&cv] { cv.notify_all(); });
    std::vector<std::vector<int>> seen(threads);
    int ran = 0;
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    queue.post([&, t, i] {
                        seen[static_cast<std::size_t>(t)].push_back(i);
                        if (++ran == threads * per_thread) {
                            queue.set_exit_code(7);
                        }
                    });
                }
            });
        }
        while (auto task = queue.next(sleep)) {
            (*task)();
        }
    }
    EXPECT_EQ(queue.exit_code(), 7);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[static_cast<std::size_t>(t)].size(), std::size_t{per_thread});
        for (int i = 0; i < per_thread; ++i) {
            EXPECT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], i);
        }
    }
}

TEST(TaskQueue, AnExitStopsTheLoopWithTasksLeftAndTheFirstCodeIsKept) {
    TaskQueue queue([] {});
    auto sleep = [](std::unique_lock<std::mutex>&, const std::function<bool()>& ready) {
        ASSERT_TRUE(ready()) << "nothing would wake this loop";
    };
    EXPECT_EQ(queue.exit_code(), std::nullopt);
    std::vector<int> ran;
    queue.post([&] {
        ran.push_back(1);
        queue.set_exit_code(3);
        queue.set_exit_code(4);
    });
    queue.post([&] { ran.push_back(2); });
    while (auto task = queue.next(sleep)) {
        (*task)();
    }
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(queue.exit_code(), 3);
    EXPECT_TRUE(queue.drop_all()) << "the task after the exit is still queued";
    EXPECT_EQ(ran, std::vector<int>{1}) << "dropped, not run";
}

TEST(TaskQueue, DroppingATaskThatPostsAnotherDropsThatOneToo) {
    TaskQueue queue([] {});
    EXPECT_FALSE(queue.drop_all());
    // What a coroutine's frame does when it is destroyed: it posts its unwinding.
    struct PostsWhenDropped {
        TaskQueue* queue;
        std::shared_ptr<int> dropped;
        PostsWhenDropped(TaskQueue* q, std::shared_ptr<int> d) : queue(q), dropped(std::move(d)) {}
        PostsWhenDropped(PostsWhenDropped&& other) noexcept
            : queue(std::exchange(other.queue, nullptr)), dropped(std::move(other.dropped)) {}
        PostsWhenDropped(const PostsWhenDropped&) = delete;
        PostsWhenDropped& operator=(const PostsWhenDropped&) = delete;
        PostsWhenDropped& operator=(PostsWhenDropped&&) = delete;
        ~PostsWhenDropped() {
            if (queue) {
                ++*dropped;
                queue->post([dropped = dropped] { ++*dropped; }); // never runs
            }
        }
        void operator()() const {}
    };
    auto dropped = std::make_shared<int>(0);
    queue.post(PostsWhenDropped(&queue, dropped));
    EXPECT_TRUE(queue.drop_all());
    EXPECT_EQ(*dropped, 1);
    EXPECT_FALSE(queue.take_one()) << "what the dropped task posted went too";
    EXPECT_EQ(dropped.use_count(), 1);
    EXPECT_FALSE(queue.drop_all());
}

} // namespace
} // namespace parvel::shell
