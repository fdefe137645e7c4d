#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"

namespace parvel {

// The launch arguments once the development options are out of them.
struct DevelopmentStart {
    std::vector<std::string> args;
    // At least one development option was given: this run is a development instance.
    bool development = false;
};

// The options a development build's window takes, with the headless host's meanings:
// --api-origin URL, --web-origin URL, --ca-file PEM and --data-dir DIR. Takes them (and their
// values) out of `args`, sets them in `options`, and answers the arguments left, or the text of
// an option given without its value.
[[nodiscard]] std::expected<DevelopmentStart, std::string>
take_development_options(std::vector<std::string> args, RunOptions& options);

// The single-instance key and data folder name of a run: a development instance has its own,
// so it never hands its arguments to an installed instance that runs, nor takes over theirs,
// nor reads or writes the installed one's settings.
[[nodiscard]] std::string instance_identifier(std::string_view installed, bool development);

} // namespace parvel
