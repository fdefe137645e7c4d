#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace parvel::files {

// Replaces `file` with `bytes` so that a reader, a crash or a power loss finds either the old
// content or the new one, never a mix: the bytes go to a temporary file in the same folder, are
// flushed to disk, and the temporary is renamed over `file` (on POSIX the folder is flushed
// too, so that the rename lasts). The folder must exist.
//
// `temporary` names the temporary file; it must be in the same folder. Empty names it after
// `file` with ".tmp" added. The name is fixed, so a writer killed mid-save leaves at most that one
// file, which the next save takes over; writers of the same file take turns on it. The
// temporary is never opened through a link: a link, or anything else not a plain file of ours,
// found at its name is removed (the name only) first. The temporary is removed when a step
// fails.
//
// The error names the step, the file it acted on and the system's error text, e.g.
// "rename /data/settings.tmp: Permission denied".
[[nodiscard]] std::expected<void, std::string>
write_atomically(const std::filesystem::path& file, std::string_view bytes,
                 const std::filesystem::path& temporary = {});

} // namespace parvel::files
