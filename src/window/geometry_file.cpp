#include "window/geometry_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace parvel {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, answering close's error (a delayed write error shows here).
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

// Reads errno: call it right after the step that failed.
std::string failure(std::string_view step, const std::string& file) {
    return "the window geometry is not saved: " + std::string(step) + " " + file + ": " +
           std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::optional<WindowGeometry> read_geometry_file(const std::filesystem::path& file) {
    // Non-blocking, so that a FIFO in its place cannot stall the start.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) > max_geometry_text) {
        return std::nullopt;
    }
    // One byte more than a record may hold tells a file that grew meanwhile.
    std::array<char, max_geometry_text + 1> buffer;
    std::size_t size = 0;
    while (size < buffer.size()) {
        ssize_t n = ::read(fd.get(), buffer.data() + size, buffer.size() - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    return parse_window_geometry(std::string_view(buffer.data(), size));
}

std::expected<void, std::string> write_geometry_file(const std::filesystem::path& file,
                                                     const WindowGeometry& geometry) {
    // A unique temporary in the same folder: the rename stays on one file system, and two
    // writers never share a temporary.
    std::string temporary = file.string() + ".XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(failure("create", temporary));
    }
    auto text = window_geometry_text(geometry);
    const char* step = nullptr;
    if (::fchmod(fd.get(), 0644) != 0) {
        step = "chmod";
    } else if (!write_all(fd.get(), text)) {
        step = "write";
    } else if (::fsync(fd.get()) != 0) {
        step = "fsync";
    } else if (fd.close() != 0) {
        step = "close";
    } else if (::rename(temporary.c_str(), file.c_str()) != 0) {
        step = "rename";
    }
    if (step) {
        auto error = failure(step, temporary);
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    // The rename itself lasts once the folder is flushed too.
    Descriptor folder(::open(file.has_parent_path() ? file.parent_path().c_str() : ".",
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
    return {};
}

} // namespace parvel
