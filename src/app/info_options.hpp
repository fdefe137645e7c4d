#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel {

// What the program prints instead of starting when its arguments (without the program path) ask
// for it: the usage for "--help", "parvel VERSION" for "--version", whichever comes first.
// Nothing for any other arguments, which start the application as they always did (an unknown
// option is ignored there).
[[nodiscard]] std::optional<std::string> info_text(const std::vector<std::string>& args,
                                                   std::string_view version);

} // namespace parvel
