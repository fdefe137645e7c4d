#include "http/keepalive.hpp"

namespace parvel::http {

KeepalivePing::Step KeepalivePing::step(Clock::time_point now,
                                        std::optional<Clock::time_point> heard) {
    if (sent_) {
        if (heard && *heard >= *sent_) {
            next_ = *sent_ + INTERVAL;
            sent_.reset();
        } else {
            return now >= *sent_ + TIMEOUT ? Step::fail : Step::wait;
        }
    }
    return now >= next_ ? Step::send : Step::wait;
}

PingFrame ping_frame(std::uint64_t payload) {
    // Length 8, type PING (6), no flags, stream 0, then the opaque data.
    PingFrame f{{0, 0, 8, 6, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 8; ++i) {
        f.bytes[9 + i] = static_cast<std::uint8_t>(payload >> (56 - 8 * i));
    }
    return f;
}

} // namespace parvel::http
