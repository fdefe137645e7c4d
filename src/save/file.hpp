#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/handle.hpp"

// The file work of a save, one realization per platform (linux/, windows/). Every function but
// File::close may block: call them on the blocking pool. Errors are the system's own text for
// the failure ("No such file or directory", "File too large").
namespace parvel::save {

// Closes a file descriptor (POSIX) or a HANDLE (Windows); its result is not looked at.
void close_native(std::intptr_t native);

// A file open for writing; closed when dropped.
class File {
public:
    File() = default;
    // Takes a file descriptor (POSIX) or a HANDLE (Windows); -1 owns nothing.
    explicit File(std::intptr_t native) : native_(native) {}

    [[nodiscard]] bool is_open() const { return static_cast<bool>(native_); }
    [[nodiscard]] std::intptr_t native() const { return native_.get(); }
    // Closes now; its result is not looked at, so call flush() first where the data matters.
    void close() { native_.reset(); }

private:
    // -1 is also INVALID_HANDLE_VALUE.
    core::Handle<std::intptr_t, close_native, -1> native_;
};

using Done = std::expected<void, std::string>;

// Creates the file for writing, in place of anything already at its name: a file there is
// replaced, and a link is removed rather than written through.
[[nodiscard]] std::expected<File, std::string> create_file(const std::filesystem::path& path);
// Writes every byte, or fails; an empty span writes nothing.
[[nodiscard]] Done write_all(File& file, std::span<const std::uint8_t> bytes);
// Forces the written data to the storage device.
[[nodiscard]] Done flush(File& file);
// Renames `from` to `to`, replacing a file at `to`.
[[nodiscard]] Done replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
[[nodiscard]] Done remove_file(const std::filesystem::path& path);

// Marks a saved file as downloaded from `origin` (the page's origin). Best effort: a file system
// without room for the mark keeps the file unmarked, and nothing is reported.
void mark_downloaded(const std::filesystem::path& file, std::string_view origin);

} // namespace parvel::save
