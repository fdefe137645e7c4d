#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace parvel::shell {

using Task = std::move_only_function<void()>;

// The main thread's tasks, posted from any thread and run in the order posted, and the exit code
// the loop ends with. Every shell keeps one; its platform only wakes its loop: `wake` is called
// (on the posting thread, outside the lock) by the first post after the loop last took tasks, so
// a burst of posts costs one wake-up.
class TaskQueue {
public:
    explicit TaskQueue(std::function<void()> wake);

    // Any thread.
    void post(Task task);
    // The first code asked for is the one kept. Any thread.
    void set_exit_code(int code);
    [[nodiscard]] std::optional<int> exit_code() const;

    // What a woken loop takes, on the main thread. Each spends the wake-up: a later post wakes
    // the loop again.
    //
    // Every task queued now, to run as one batch.
    [[nodiscard]] std::deque<Task> take_all();
    // How many tasks are queued now; the loop then takes them one at a time with take_one(), so
    // that a task running a nested loop (a modal dialog's) leaves the rest to that loop, in
    // order.
    [[nodiscard]] std::size_t start_drain();
    // The oldest task, or an empty one when none is left.
    [[nodiscard]] Task take_one();
    // Sleeps through `sleep` until a task is queued or an exit is asked for, and answers the
    // oldest task, or nothing once an exit is asked for (the tasks stay queued). `sleep` waits,
    // with `lock` held on entry and on return, until `ready()`, tested under the lock.
    using Sleep =
        std::function<void(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready)>;
    [[nodiscard]] std::optional<Task> next(const Sleep& sleep);

    // Destroys, without running them, the tasks left. Destroying one may post another (a
    // coroutine unwound through its executor): this repeats until none is left, each round
    // outside the lock. Answers whether any was dropped. Main thread.
    bool drop_all();

private:
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    bool wake_pending_ = false;
    std::optional<int> exit_code_;
};

} // namespace parvel::shell
