#include "shell/core.hpp"

#include <cstdio>
#include <utility>

namespace parvel::shell {

ShellCore::ShellCore(std::vector<std::string> launch_args,
                     std::function<bool(std::string_view url)> own_page)
    : launch_args_(std::move(launch_args)), own_page_(std::move(own_page)) {
    set_handlers({});
}

void ShellCore::set_handlers(Handlers handlers) {
    if (!handlers.navigation) {
        handlers.navigation = [own_page = own_page_](std::string_view url) {
            return (own_page && own_page(url)) || url.starts_with("about:") ||
                   url.starts_with("blob:");
        };
    }
    handlers_ = std::move(handlers);
}

Status check_new_main_window(const Window* existing, const WindowOptions& options) {
    if (existing) {
        return std::unexpected("a window labelled " + options.label + " already exists");
    }
    if (options.label != "main") {
        return std::unexpected("only the window main can be built, not " + options.label);
    }
    return {};
}

Status check_new_tray(const Tray* existing, const TrayOptions& options) {
    if (existing) {
        return std::unexpected("the tray icon " + options.id + " exists already");
    }
    return {};
}

std::string entry_url(std::string_view origin, std::string_view entry) {
    while (entry.starts_with('/')) {
        entry.remove_prefix(1);
    }
    std::string url(origin);
    url += '/';
    url += entry;
    return url;
}

void save_geometry_at_quit(Window* window) {
    if (!window || !window->is_visible()) {
        return;
    }
    if (auto saved = window->save_geometry(); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
    }
}

} // namespace parvel::shell
