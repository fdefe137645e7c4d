#include "app/dev_options.hpp"

#include "files/utf8_path.hpp"

namespace parvel {

std::expected<DevelopmentStart, std::string> take_development_options(std::vector<std::string> args,
                                                                      RunOptions& options) {
    DevelopmentStart start;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* target = nullptr;
        std::string data_dir;
        if (arg == "--api-origin") {
            target = &options.deployment.api_origins;
        } else if (arg == "--web-origin") {
            target = &options.deployment.web_origin;
        } else if (arg == "--ca-file") {
            target = &options.deployment.extra_ca_file;
        } else if (arg == "--data-dir") {
            target = &data_dir;
        } else {
            start.args.push_back(arg);
            continue;
        }
        if (i + 1 == args.size()) {
            return std::unexpected(arg + " needs a value");
        }
        *target = args[++i];
        start.development = true;
        if (target == &data_dir) {
            options.data_dir = files::path_from_utf8(data_dir);
        }
    }
    return start;
}

std::string instance_identifier(std::string_view installed, bool development) {
    std::string identifier(installed);
    if (development) {
        identifier += ".dev";
    }
    return identifier;
}

} // namespace parvel
