#include "files/write_all.hpp"

#include <cerrno>
#include <unistd.h>

namespace parvel::files {

bool write_all(std::intptr_t file, std::span<const std::uint8_t> bytes) {
    const int fd = static_cast<int>(file);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace parvel::files
