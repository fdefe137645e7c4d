#include "app/info_options.hpp"

#include <algorithm>

namespace parvel {

namespace {

constexpr std::string_view usage = "usage: parvel [--hidden] [parvel://LINK]\n"
                                   "\n"
                                   "Opens the Parvel window, or brings the running one to the "
                                   "front and hands it the arguments.\n"
                                   "\n"
                                   "  --hidden        start in the notification area, the window "
                                   "not shown\n"
                                   "  parvel://LINK   open a link of the app (the only argument)\n"
                                   "  --help          print this help and exit\n"
                                   "  --version       print the version and exit\n";

constexpr std::string_view development_usage =
    "\n"
    "Development options (a start with any of them runs as an instance of its own):\n"
    "  --api-origin URL   the service's API origin(s), white-space separated\n"
    "  --web-origin URL   the web app's origin sent on sign-up and recovery requests\n"
    "  --ca-file PEM      an extra trust anchor for TLS (a local service's CA)\n"
    "  --data-dir DIR     the data folder\n"
    "  --dev-url URL      load the web client from a dev server on loopback (http or https\n"
    "                     on 127.0.0.1, [::1] or localhost) instead of the built-in files\n";

} // namespace

std::optional<std::string> info_text(const std::vector<std::string>& args, std::string_view version,
                                     bool development) {
    auto asked = std::ranges::find_if(
        args, [](const std::string& arg) { return arg == "--help" || arg == "--version"; });
    if (asked == args.end()) {
        return std::nullopt;
    }
    if (*asked == "--help") {
        return std::string(usage) + (development ? std::string(development_usage) : "");
    }
    return "parvel " + std::string(version) + "\n";
}

} // namespace parvel
