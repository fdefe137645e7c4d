#include "files/atomic_write.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

// Anything but a plain file of ours with one name found at the temporary's name was not left by
// a writer of ours: a link (a symbolic one, or a second name of another file), a FIFO, a file of
// another user.
bool is_our_plain_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

// The temporary, open for writing, locked, empty, and still the file its name names. Never opens
// through a link: whatever else is at the name is removed (only the name: a link's target stays
// as it was) and the name created afresh. A file of ours that a killed writer left is taken over,
// so a crash leaves at most that one file behind. Writers of the same temporary, in this process
// or another, take turns on its lock; one that finds the name renamed away meanwhile opens again.
UniqueFd open_temporary(const std::string& name) {
    // A few rounds for names planted at the temporary's place. A round lost to another writer's
    // rename does not count: that writer has saved, and under steady contention a bounded count
    // would fail a save that only had to wait its turn.
    for (int round = 0; round < 16;) {
        // Not blocking: a FIFO at the name would wait for a reader forever.
        UniqueFd fd(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        if (!fd.valid()) {
            // A symbolic link, or a FIFO nobody reads.
            if ((errno == ELOOP || errno == ENXIO) && ::unlink(name.c_str()) == 0) {
                ++round;
                continue;
            }
            return fd;
        }
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0) {
            return UniqueFd(-1);
        }
        if (opened.st_nlink == 0) {
            // Renamed over the target by another writer, and since replaced there by a later
            // save: the name may be a third writer's temporary by now, which must stay.
            continue;
        }
        if (!is_our_plain_file(opened)) {
            // Removed only while the name still names what was opened: never another writer's.
            struct stat named {};
            if (::lstat(name.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                named.st_ino == opened.st_ino) {
                ::unlink(name.c_str());
            }
            ++round;
            continue;
        }
        // A file system without locks (some network ones) still gets the save, unguarded
        // against a second writer as before.
        if (::flock(fd.get(), LOCK_EX) != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
            return UniqueFd(-1);
        }
        struct stat named {};
        if (::lstat(name.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            continue; // renamed over the target by the writer before us
        }
        if (::ftruncate(fd.get(), 0) != 0 || ::fcntl(fd.get(), F_SETFL, 0) != 0) {
            return UniqueFd(-1);
        }
        return fd;
    }
    errno = EEXIST;
    return UniqueFd(-1);
}

} // namespace

std::expected<void, std::string> write_atomically(const std::filesystem::path& file,
                                                  std::string_view bytes,
                                                  const std::filesystem::path& temporary) {
    const std::string name = temporary.empty() ? file.string() + ".tmp" : temporary.string();
    UniqueFd fd = open_temporary(name);
    if (!fd.valid()) {
        return std::unexpected(failure("create", name));
    }
    const char* step = nullptr;
    // A temporary taken over from a killed writer may have another mode; the file keeps the
    // usual one.
    if (::fchmod(fd.get(), 0644) != 0) {
        step = "chmod";
    } else if (!write_all(fd.get(), text_bytes(bytes))) {
        step = "write";
    } else if (::fsync(fd.get()) != 0) {
        step = "fsync";
    } else if (::rename(name.c_str(), file.c_str()) != 0) {
        // Renamed while the lock is held, so the next writer cannot truncate it first.
        step = "rename";
    }
    if (step) {
        auto error = failure(step, name);
        ::unlink(name.c_str());
        return std::unexpected(error);
    }
    // The data is on disk already (fsync): closing has nothing left to report.
    (void)fd.close();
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
