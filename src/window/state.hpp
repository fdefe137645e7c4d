#pragma once

#include <atomic>

namespace parvel {

// The main window's visibility and full-screen state as last published to the web client.
struct Shown {
    std::atomic<bool> visible{false};
    std::atomic<bool> fullscreen{false};
};

// Unsaved work held by the web client, and whether a discard confirmation is open.
struct Unsaved {
    std::atomic<bool> unsaved{false};
    std::atomic<bool> confirming{false};
};

} // namespace parvel
