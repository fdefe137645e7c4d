#include "shell/headless/loop_wait.hpp"

#include <glib.h>

namespace parvel::shell {

void wait_for_work(std::unique_lock<std::mutex>& lock, std::condition_variable& /*cv*/,
                   const std::function<bool()>& ready) {
    while (!ready()) {
        lock.unlock();
        // A wake-up given before this blocks is kept by the context, so none is lost.
        g_main_context_iteration(nullptr, TRUE);
        lock.lock();
    }
}

void wake_for_work(std::condition_variable& /*cv*/) {
    g_main_context_wakeup(nullptr);
}

} // namespace parvel::shell
