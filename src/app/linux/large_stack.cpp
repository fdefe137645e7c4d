#include <pthread.h>

#include "app/config.hpp"

namespace parvel {

std::expected<void, std::string> run_on_large_stack(std::function<void()> work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return std::unexpected("unable to create thread with 8MiB stack");
    }
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    int rc = pthread_create(&thread, &attr, entry, &work);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return std::unexpected("unable to create thread with 8MiB stack");
    }
    pthread_join(thread, nullptr);
    return {};
}

} // namespace parvel
