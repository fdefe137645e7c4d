#include "shell/headless/loop_wait.hpp"

namespace parvel::shell {

void wait_for_work(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   const std::function<bool()>& ready) {
    cv.wait(lock, ready);
}

void wake_for_work(std::condition_variable& cv) {
    cv.notify_one();
}

} // namespace parvel::shell
