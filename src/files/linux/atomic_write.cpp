#include "files/atomic_write.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/linux/unique_fd.hpp"
#include "files/write_all.hpp"

namespace parvel::files {
namespace {

// Reads errno: call it right after the step that failed.
std::string failure(std::string_view step, const std::string& file) {
    return std::string(step) + " " + file + ": " + std::strerror(errno);
}

// The temporary: the one named, created or truncated, or a fresh unique one beside `file`.
UniqueFd open_temporary(const std::filesystem::path& file, const std::filesystem::path& named,
                        std::string& name) {
    if (!named.empty()) {
        name = named.string();
        return UniqueFd(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    }
    name = file.string() + ".XXXXXX";
    return UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
}

} // namespace

std::expected<void, std::string> write_atomically(const std::filesystem::path& file,
                                                  std::string_view bytes,
                                                  const std::filesystem::path& temporary) {
    std::string name;
    UniqueFd fd = open_temporary(file, temporary, name);
    if (!fd.valid()) {
        return std::unexpected(failure("create", name));
    }
    const char* step = nullptr;
    // A unique temporary is made private (0600); the file keeps the usual mode.
    if (::fchmod(fd.get(), 0644) != 0) {
        step = "chmod";
    } else if (!write_all(fd.get(), text_bytes(bytes))) {
        step = "write";
    } else if (::fsync(fd.get()) != 0) {
        step = "fsync";
    } else if (fd.close() != 0) {
        step = "close";
    } else if (::rename(name.c_str(), file.c_str()) != 0) {
        step = "rename";
    }
    if (step) {
        auto error = failure(step, name);
        ::unlink(name.c_str());
        return std::unexpected(error);
    }
    // The new content is in place and on disk; flushing the folder makes the rename itself
    // last. Some file systems refuse to flush a folder, and the save has happened by now, so a
    // failure here is not reported.
    UniqueFd folder(::open(file.has_parent_path() ? file.parent_path().c_str() : ".",
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
        ::fsync(folder.get());
    }
    return {};
}

} // namespace parvel::files
