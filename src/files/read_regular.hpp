#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace parvel::files {

// The whole content of a small regular file; nothing when it is missing, unreadable, not a
// regular file (a folder, a FIFO, a device: none of them is waited on) or longer than
// `max_bytes`, also when it grows past that while being read.
[[nodiscard]] std::optional<std::string> read_regular_file(const std::filesystem::path& file,
                                                           std::size_t max_bytes);

} // namespace parvel::files
