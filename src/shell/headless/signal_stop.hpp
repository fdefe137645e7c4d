#pragma once

#include <functional>
#include <signal.h>
#include <thread>

namespace parvel::shell {

// While it lives, SIGINT and SIGTERM run `stop` on a thread of its own instead of ending the
// process at once; the previous handlers come back when it dies. One at a time per process.
class SignalStop {
public:
    explicit SignalStop(std::function<void()> stop);
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

private:
    int pipe_[2] = {-1, -1};
    std::thread watcher_;
    struct sigaction old_interrupt_ {};
    struct sigaction old_terminate_ {};
};

} // namespace parvel::shell
