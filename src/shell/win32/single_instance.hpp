#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/rules/launch_payload.hpp"

// One instance per user session. A named mutex in the session's `Local\` namespace decides which
// process is the running instance; that one keeps a message-only window that later launches find
// by its class and send their arguments and working folder to, as WM_COPYDATA.
namespace parvel::shell::win32 {

// The WM_COPYDATA tag of a launch payload ("PVL1"); data under any other tag is refused.
inline constexpr std::uintptr_t launch_tag = 0x50564C31;

// The names derived from the application identifier: the mutex, and the message window's class
// (its title is the identifier itself).
std::wstring instance_mutex_name(std::string_view identifier);
std::wstring instance_window_class(std::string_view identifier);

class SingleInstance {
public:
    using Receiver = std::function<void(std::vector<std::string> args, std::string cwd)>;

    enum class HandOver {
        // The running instance took the arguments; this process exits with status 0.
        delivered,
        // The running instance ended while this process waited for its window: this one owns
        // the mutex now and goes on as the running instance.
        became_primary,
    };

    // Opens the mutex and tries to own it, on the thread that will pump the window's messages
    // (a mutex is owned by a thread).
    explicit SingleInstance(std::string identifier);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    [[nodiscard]] bool is_primary() const { return primary_; }

    // The running instance only: creates the message window. Each launch handed over reaches
    // `receiver` on this thread, from its message loop, after the sender has been answered.
    [[nodiscard]] std::expected<void, std::string> listen(Receiver receiver);

    // Another instance runs: hands it the launch. While the running instance has the mutex but
    // no window yet, looks for the window again until `patience` has passed. Answers an error
    // when the launch could not be handed over.
    [[nodiscard]] std::expected<HandOver, std::string>
    hand_over(const Launch& launch, std::chrono::milliseconds patience = std::chrono::seconds(5));

private:
    // The window procedure, in the source file.
    friend struct InstanceWindow;

    // WM_COPYDATA: true when the payload was taken.
    bool take(std::uintptr_t tag, std::string_view bytes);
    void deliver();
    // Tries to own the mutex without waiting.
    bool try_own();

    std::string identifier_;
    void* mutex_ = nullptr;  // HANDLE
    void* window_ = nullptr; // HWND
    bool primary_ = false;
    bool class_registered_ = false;
    Receiver receiver_;
    std::deque<Launch> pending_;
};

} // namespace parvel::shell::win32
