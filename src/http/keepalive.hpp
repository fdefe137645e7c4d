#pragma once

// The keep-alive ping of one HTTP/2 connection while requests are open on it: a ping every
// 20 seconds, and the connection fails when no answer has come 10 seconds after one. Any bytes
// the server sends after a ping prove it alive as well as the ping's acknowledgement does.

#include <chrono>
#include <cstdint>
#include <optional>

namespace parvel::http {

class KeepalivePing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds INTERVAL{20};
    static constexpr std::chrono::seconds TIMEOUT{10};

    // Requests became open on the connection at `start`.
    explicit KeepalivePing(Clock::time_point start) : next_(start + INTERVAL) {}

    enum class Step : std::uint8_t { wait, send, fail };
    // What is due at `now`, given when bytes last arrived from the server (if ever).
    [[nodiscard]] Step step(Clock::time_point now, std::optional<Clock::time_point> heard);
    // The ping went out at `now`.
    void sent(Clock::time_point now) { sent_ = now; }
    // When `step` next has something to do.
    [[nodiscard]] Clock::time_point due() const { return sent_ ? *sent_ + TIMEOUT : next_; }

private:
    Clock::time_point next_;
    std::optional<Clock::time_point> sent_;
};

// The bytes of an HTTP/2 PING frame (RFC 9113, 6.7) carrying `payload`, not an acknowledgement.
struct PingFrame {
    std::uint8_t bytes[17];
};
[[nodiscard]] PingFrame ping_frame(std::uint64_t payload);

} // namespace parvel::http
