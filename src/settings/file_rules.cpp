#include "settings/file_rules.hpp"

#include <algorithm>

namespace parvel {

bool mode_permits_write(const FileOwnership& file, const Identity& who) {
    constexpr std::uint32_t owner_write = 0200;
    constexpr std::uint32_t group_write = 0020;
    constexpr std::uint32_t other_write = 0002;
    if (who.user == file.owner) {
        return (file.mode & owner_write) != 0;
    }
    if (std::ranges::find(who.groups, file.group) != who.groups.end()) {
        return (file.mode & group_write) != 0;
    }
    return (file.mode & other_write) != 0;
}

} // namespace parvel
