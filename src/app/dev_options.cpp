#include "app/dev_options.hpp"

#include "files/utf8_path.hpp"
#include "url/url.hpp"

namespace parvel {

std::expected<DevServerPage, std::string> dev_server_page(std::string_view text) {
    auto u = url::parse(text);
    if (!u) {
        return std::unexpected("--dev-url: invalid url: " + u.error());
    }
    // The parser has written the host in one form already ("127.1" and "LocalHost" read as
    // 127.0.0.1 and localhost), so the comparison is on that.
    const auto host = u->host_text();
    const bool web = u->scheme() == "http" || u->scheme() == "https";
    const bool loopback = host == "127.0.0.1" || host == "[::1]" || host == "localhost";
    if (!web || !loopback) {
        return std::unexpected("--dev-url: " + u->href() +
                               " is not an http or https URL on loopback (127.0.0.1, [::1] or "
                               "localhost)");
    }
    // The fence compares origins without credentials: a page loaded with them would never
    // reach its commands.
    if (!u->username().empty() || !u->password().empty()) {
        return std::unexpected("--dev-url: " + u->href() + " has a user name or password");
    }
    return DevServerPage{.url = u->href(), .origin = u->origin()};
}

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
        } else if (arg == "--dev-url") {
            target = &start.dev_url;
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
        } else if (target == &start.dev_url) {
            auto page = dev_server_page(start.dev_url);
            if (!page) {
                return std::unexpected(page.error());
            }
            start.dev_url = page->url;
            options.dev_origin = page->origin;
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
