// What the POSIX and the Windows child processes share: their output lines and the waits on them.
#include "line_process.hpp"

#include <stdexcept>

namespace parvel::testing {

void LineProcess::send(const Json& line) {
    send_text(line.dump());
}

void LineProcess::take(std::string_view bytes) {
    buffer_.append(bytes);
    std::size_t nl;
    while ((nl = buffer_.find('\n')) != std::string::npos) {
        lines_.push_back(Json::parse(buffer_.substr(0, nl)));
        consumed_.push_back(false);
        buffer_.erase(0, nl + 1);
    }
}

Json LineProcess::wait_for(const std::function<bool(const Json&)>& match,
                           std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (!consumed_[i] && match(lines_[i])) {
                consumed_[i] = true;
                return lines_[i];
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw std::runtime_error("timed out waiting for output; stderr: " + stderr_text());
        }
        if (!read_more(left) && std::chrono::steady_clock::now() < deadline) {
            throw std::runtime_error("the child process ended; stderr: " + stderr_text());
        }
    }
}

void LineProcess::drain() {
    while (read_more(std::chrono::milliseconds(0))) {
    }
}

void LineProcess::skip_arrived() {
    drain();
    consumed_.assign(consumed_.size(), true);
}

} // namespace parvel::testing
