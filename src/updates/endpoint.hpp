#pragma once

#include <string>
#include <string_view>

#include "updates/platform.hpp"

namespace parvel::updates {

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" in an endpoint
// URL, written literally or percent-encoded as URL parsing leaves them ("%7B%7Btarget%7D%7D", hex
// digits in either case). Anything else, unknown names included, is kept as it is.
[[nodiscard]] std::string substitute_placeholders(std::string_view url,
                                                  std::string_view current_version,
                                                  const Platform& platform);

} // namespace parvel::updates
