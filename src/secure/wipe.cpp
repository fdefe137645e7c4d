#include "secure/wipe.hpp"

namespace parvel::secure {

void wipe(std::span<std::uint8_t> bytes) noexcept {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        p[i] = 0;
    }
}

void wipe(std::string& text) noexcept {
    // The whole capacity: a shrunk or reassigned string may have held more of the secret.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.capacity(); ++i) {
        p[i] = 0;
    }
    text.clear();
}

} // namespace parvel::secure
