#pragma once

#include <chrono>

#include <boost/asio/any_io_executor.hpp>

namespace parvel {

// Hands the free pages that malloc keeps in its arenas (the main heap and every thread's) back to
// the system. Start-up leaves a couple of megabytes of them behind (the configuration, the
// window's and the engine's set-up), which malloc would otherwise hold for the life of the
// process. True when something was given back; false where the allocator offers no way.
bool release_free_memory();

// Calls release_free_memory() once on `executor` after `delay`. A run time stopped first drops
// the wait unrun.
void release_free_memory_after(const boost::asio::any_io_executor& executor,
                               std::chrono::milliseconds delay);

} // namespace parvel
