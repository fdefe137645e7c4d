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
    // The page the window loads instead of the built-in files (--dev-url), as parsed; empty
    // for the built-in files.
    std::string dev_url;
};

// A dev server's page the window may load instead of the built-in files: an http or https URL
// of a loopback host (127.0.0.1, [::1] or localhost), without a user name or password. Answers
// the parsed URL and its origin, or why the text is not one.
struct DevServerPage {
    std::string url;
    std::string origin;
};
[[nodiscard]] std::expected<DevServerPage, std::string> dev_server_page(std::string_view text);

// The options a development build's window takes, with the headless host's meanings:
// --api-origin URL, --web-origin URL, --ca-file PEM and --data-dir DIR, and the window's own
// --dev-url URL (the web client from a dev server on loopback). Takes them (and their values)
// out of `args`, sets them in `options`, and answers the arguments left, or the text of an
// option given without its value or with a value it cannot take.
[[nodiscard]] std::expected<DevelopmentStart, std::string>
take_development_options(std::vector<std::string> args, RunOptions& options);

// The single-instance key and data folder name of a run: a development instance has its own,
// so it never hands its arguments to an installed instance that runs, nor takes over theirs,
// nor reads or writes the installed one's settings.
[[nodiscard]] std::string instance_identifier(std::string_view installed, bool development);

} // namespace parvel
