#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "save/file.hpp"

namespace parvel::save {

// One save in progress: the data goes to `temporary` (the destination's name plus ".part")
// until the save is kept.
struct Draft {
    std::filesystem::path temporary;
    std::filesystem::path destination;
    File file;
};

// The saves in progress by id. The lock covers single map operations only; an operation on a
// draft takes it out of the map for its duration, so a second one on the same id meanwhile
// finds nothing. Any thread.
class Drafts {
public:
    // Stores a draft under the next id (0, 1, ... wrapping at 2^32) and answers the id. Only
    // drafts whose file was created get here, so a failed or cancelled save uses no id.
    [[nodiscard]] std::uint32_t add(Draft draft);
    // Takes the draft out; nothing when no draft has this id.
    [[nodiscard]] std::optional<Draft> take(std::uint32_t id);
    // Returns a draft taken out before under the same id.
    void put_back(std::uint32_t id, Draft draft);
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, Draft> drafts_;
    std::atomic<std::uint32_t> next_{0};
};

} // namespace parvel::save
