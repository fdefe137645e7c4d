#include <windows.h>

#include "app/config.hpp"

namespace parvel {

std::expected<void, std::string> run_on_large_stack(std::function<void()> work) {
    auto entry = [](void* arg) -> DWORD {
        (*static_cast<std::function<void()>*>(arg))();
        return 0;
    };
    // The size is the stack's reservation; pages are committed as it grows.
    HANDLE thread =
        CreateThread(nullptr, 8u << 20, entry, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return std::unexpected("unable to create thread with 8MiB stack");
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

} // namespace parvel
