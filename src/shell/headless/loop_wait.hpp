#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace parvel::shell {

// How the headless loop sleeps while it has no task: on Linux it runs GLib's default main context
// meanwhile, as the window's GTK loop does, so that what libraries post there (libsecret posts
// the clean-up of every item proxy as an idle source) runs instead of piling up; on Windows it
// waits on `cv` (linux/, windows/).
//
// Waits, with `lock` held on entry and on return, until `ready()` (tested under the lock).
void wait_for_work(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   const std::function<bool()>& ready);
// Ends a wait_for_work() of another thread after the state `ready` tests has changed; called
// after the lock is released.
void wake_for_work(std::condition_variable& cv);

} // namespace parvel::shell
