#include "save/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

#include "files/write_all.hpp"
#include "save/mark.hpp"

namespace parvel::save {
namespace {

// Reads errno: call it right after the step that failed.
std::unexpected<std::string> os_error() {
    return std::unexpected(std::system_category().message(errno));
}

int fd_of(const File& file) {
    return static_cast<int>(file.native());
}

} // namespace

void close_native(std::intptr_t native) {
    ::close(static_cast<int>(native));
}

std::expected<File, std::string> create_file(const std::filesystem::path& path) {
    // Always a new file: what has the name already (a file, or a link planted there) is removed,
    // the name only, so a link's target is never written through.
    for (int round = 0;; ++round) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return File(fd);
        }
        if (errno != EEXIST || round == 1 || ::unlink(path.c_str()) != 0) {
            return os_error();
        }
    }
}

Done write_all(File& file, std::span<const std::uint8_t> bytes) {
    if (!files::write_all(file.native(), bytes)) {
        return os_error();
    }
    return {};
}

Done flush(File& file) {
    if (::fsync(fd_of(file)) != 0) {
        return os_error();
    }
    return {};
}

Done replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return os_error();
    }
    return {};
}

Done remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) {
        return os_error();
    }
    return {};
}

void mark_downloaded(const std::filesystem::path& file, std::string_view origin) {
    // Fails on file systems without user attributes (FAT, some tmpfs); the file stays unmarked.
    (void)::setxattr(file.c_str(), origin_attribute, origin.data(), origin.size(), 0);
}

} // namespace parvel::save
