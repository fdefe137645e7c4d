#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace parvel::save {

// The name suggested in the save dialog for a name the page proposes: control characters
// (U+0000 to U+001F, U+007F to U+009F) and the nine characters / \ : * ? " < > | become "_",
// then white space and then dots are trimmed from both ends; an empty result is "file".
// Nothing else changes: no shortening, no extension rules, no reserved device names.
[[nodiscard]] std::string clean_name(std::string_view name);

// Where a save is written until it is kept: the destination's name followed by ".part", in the
// destination's folder.
[[nodiscard]] std::filesystem::path part_path(const std::filesystem::path& destination);

} // namespace parvel::save
