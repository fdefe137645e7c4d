#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

// What the three shells (gtk/, win32/, headless/) keep alike around their platforms; each holds
// these as members beside its task queue (shell/task_queue.hpp).
namespace parvel::shell {

// The application's handlers and the process's launch arguments.
class ShellCore {
public:
    // `own_page` tells whether a URL is of the web client's origin, for the navigation rule a
    // shell without the application's handler follows; none: no URL is.
    explicit ShellCore(std::vector<std::string> launch_args,
                       std::function<bool(std::string_view url)> own_page = {});

    // The handlers from now on; a navigation rule left out is the default one.
    void set_handlers(Handlers handlers);
    [[nodiscard]] const Handlers& handlers() const { return handlers_; }
    [[nodiscard]] const std::vector<std::string>& launch_args() const { return launch_args_; }

private:
    std::vector<std::string> launch_args_;
    std::function<bool(std::string_view)> own_page_;
    Handlers handlers_;
};

// There is one window, `main`, and one tray icon: a second one, or a window of another label,
// is refused, saying why.
[[nodiscard]] Status check_new_main_window(const Window* existing, const WindowOptions& options);
[[nodiscard]] Status check_new_tray(const Tray* existing, const TrayOptions& options);

// The web client's entry page `entry` ("index.html" or "/index.html") on `origin`.
[[nodiscard]] std::string entry_url(std::string_view origin, std::string_view entry);

// Quitting keeps the window's geometry as it is now. A hidden window recorded it when it was
// hidden and has no position of its own to give any more. A failed save is one line on standard
// error.
void save_geometry_at_quit(Window* window);

} // namespace parvel::shell
