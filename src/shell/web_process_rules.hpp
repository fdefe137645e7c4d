#pragma once

#include <chrono>
#include <deque>

// What to do when the web view's content process goes away, whatever the engine.
namespace parvel::shell {

// Decides, each time the web view's content process ends, whether to load the client again or
// to give up and show a plain message (a process that dies again and again must not loop forever).
class WebProcessEnds {
public:
    enum class Action { reload, give_up };

    // Gives up on the `limit`-th end within any span of `window`.
    explicit WebProcessEnds(int limit = 3,
                            std::chrono::steady_clock::duration window = std::chrono::minutes(1));

    // One more end at `now` (times never go backwards).
    [[nodiscard]] Action on_end(std::chrono::steady_clock::time_point now);

private:
    int limit_;
    std::chrono::steady_clock::duration window_;
    // The ends within the last `window_`, oldest first.
    std::deque<std::chrono::steady_clock::time_point> ends_;
};

} // namespace parvel::shell
