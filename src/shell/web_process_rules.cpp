#include "shell/web_process_rules.hpp"

#include <cstddef>

namespace parvel::shell {

WebProcessEnds::WebProcessEnds(int limit, std::chrono::steady_clock::duration window)
    : limit_(limit), window_(window) {}

WebProcessEnds::Action WebProcessEnds::on_end(std::chrono::steady_clock::time_point now) {
    // An end exactly `window_` ago no longer counts.
    while (!ends_.empty() && now - ends_.front() >= window_) {
        ends_.pop_front();
    }
    ends_.push_back(now);
    if (limit_ <= 0 || ends_.size() >= static_cast<std::size_t>(limit_)) {
        return Action::give_up;
    }
    return Action::reload;
}

} // namespace parvel::shell
