#include "shell/task_queue.hpp"

#include <utility>

namespace parvel::shell {

TaskQueue::TaskQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void TaskQueue::post(Task task) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wake = !std::exchange(wake_pending_, true);
    }
    if (wake && wake_) {
        wake_();
    }
}

void TaskQueue::set_exit_code(int code) {
    std::lock_guard lock(mutex_);
    if (!exit_code_) {
        exit_code_ = code;
    }
}

std::optional<int> TaskQueue::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

std::deque<Task> TaskQueue::take_all() {
    std::deque<Task> batch;
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
    batch.swap(tasks_);
    return batch;
}

std::size_t TaskQueue::start_drain() {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
    return tasks_.size();
}

Task TaskQueue::take_one() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) {
        return {};
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

std::optional<Task> TaskQueue::next(const Sleep& sleep) {
    std::unique_lock lock(mutex_);
    // About to sleep, or to take the last task: the next post must wake the loop.
    wake_pending_ = false;
    sleep(lock, [this] { return exit_code_.has_value() || !tasks_.empty(); });
    if (exit_code_) {
        return std::nullopt;
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

bool TaskQueue::drop_all() {
    bool dropped = false;
    for (;;) {
        std::deque<Task> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(tasks_);
        }
        if (left.empty()) {
            return dropped;
        }
        dropped = true;
    }
}

} // namespace parvel::shell
