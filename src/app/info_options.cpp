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

} // namespace

std::optional<std::string> info_text(const std::vector<std::string>& args,
                                     std::string_view version) {
    auto asked = std::ranges::find_if(
        args, [](const std::string& arg) { return arg == "--help" || arg == "--version"; });
    if (asked == args.end()) {
        return std::nullopt;
    }
    if (*asked == "--help") {
        return std::string(usage);
    }
    return "parvel " + std::string(version) + "\n";
}

} // namespace parvel
