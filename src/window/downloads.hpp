#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where a download of the web view lands: the user's Downloads folder, under the proposed name
// or the first numbered form of it that is free there.
namespace parvel::window {

// The file name of a proposed destination; "file" when it has none.
[[nodiscard]] std::string download_name(const std::filesystem::path& proposed);

// Candidate `n` for `name`: the name itself for 0, then "stem (n).ext" ("archive.tar (1).gz";
// ".profile (1)", whose only dot leads).
[[nodiscard]] std::string numbered_name(std::string_view name, unsigned long long n);

// The first candidate for `name` in `folder` at which nothing exists. A path whose metadata
// cannot be read counts as free; a link, even a dangling one, is something.
[[nodiscard]] std::filesystem::path free_download_path(const std::filesystem::path& folder,
                                                       std::string_view name);

// The user's Downloads folder from the system; nothing when it cannot be told (linux/, windows/).
[[nodiscard]] std::optional<std::filesystem::path> downloads_folder();

// The destination for a download the engine proposes: a free path in `folder`, or nothing (the
// proposed one stays) when there is no folder.
[[nodiscard]] std::optional<std::filesystem::path>
download_destination(const std::filesystem::path& proposed,
                     const std::optional<std::filesystem::path>& folder);

} // namespace parvel::window
