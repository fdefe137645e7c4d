#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/geometry.hpp"

// The window-state file on disk. Reading never fails: a missing, unreadable or damaged file gives
// nothing, and the window opens with its configured geometry.
namespace parvel::shell {

[[nodiscard]] std::optional<WindowGeometry> read_geometry_file(const std::filesystem::path& file);

// Replaces the file atomically: a temporary beside it, flushed to disk, then renamed over it.
[[nodiscard]] std::expected<void, std::string>
write_geometry_file(const std::filesystem::path& file, const WindowGeometry& geometry);

} // namespace parvel::shell
