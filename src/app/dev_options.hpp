#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/run.hpp"

namespace parvel {

// The options a development build's window takes, with the headless host's meanings:
// --api-origin URL, --web-origin URL, --ca-file PEM and --data-dir DIR. Takes them (and their
// values) out of `args`, sets them in `options`, and answers the arguments left, or the text of
// an option given without its value.
[[nodiscard]] std::expected<std::vector<std::string>, std::string>
take_development_options(std::vector<std::string> args, RunOptions& options);

} // namespace parvel
