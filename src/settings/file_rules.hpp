#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace parvel {

// The largest settings.json that is read; the record itself is a few hundred bytes, so anything
// near this is not a file we wrote.
inline constexpr std::size_t max_settings_bytes = 1 << 20;

// Who owns a file and its permission bits (the low nine bits of a POSIX mode).
struct FileOwnership {
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// Who is asking: the effective user and every group it is in.
struct Identity {
    std::uint32_t user = 0;
    std::span<const std::uint32_t> groups;
};

// Whether the file's permission bits let this identity write it: the owner's bits for the
// owner, else the group's bits for a member, else the others' bits. The superuser gets no
// exemption, so a read-only file reads as read-only to everyone.
[[nodiscard]] bool mode_permits_write(const FileOwnership& file, const Identity& who);

} // namespace parvel
