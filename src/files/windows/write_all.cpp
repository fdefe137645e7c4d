#include "files/write_all.hpp"

#include <windows.h>

namespace parvel::files {

bool write_all(std::intptr_t file, std::span<const std::uint8_t> bytes) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    while (!bytes.empty()) {
        // WriteFile takes at most a DWORD's worth at once.
        const DWORD chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

} // namespace parvel::files
