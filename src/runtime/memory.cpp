#include "runtime/memory.hpp"

#include <memory>

#include <boost/asio/steady_timer.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace parvel {

bool release_free_memory() {
#if defined(__GLIBC__)
    // glibc's free() gives back only the top of a heap; pages of free chunks below a live one
    // stay resident until trimmed.
    return malloc_trim(0) == 1;
#else
    return false;
#endif
}

void release_free_memory_after(const boost::asio::any_io_executor& executor,
                               std::chrono::milliseconds delay) {
    auto timer = std::make_shared<boost::asio::steady_timer>(executor, delay);
    timer->async_wait([timer](const boost::system::error_code& error) {
        if (!error) {
            (void)release_free_memory();
        }
    });
}

} // namespace parvel
