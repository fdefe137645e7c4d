#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

#include "shell/page_request.hpp"
#include "shell/shell.hpp"

// The main window's web view on Windows (WebView2), as the Win32 shell sees it. The engine's
// COM interfaces stay behind this; the shell gives it a parent window and callbacks and gets
// back the few calls it makes.
namespace parvel::shell::win32 {

// Every callback runs on the main thread.
struct WebViewEvents {
    std::function<void(PageLoad phase, std::string_view url)> page_load;
    // The view is about to load `url`: true lets it.
    std::function<bool(std::string_view url)> navigation;
    // The page asked for a new window for `url`; it is refused after this runs.
    std::function<void(std::string_view url)> new_window;
    // A download starts at the destination the engine proposes; an answer replaces it.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& proposed)>
        download_started;
    std::function<void(std::string_view url, bool ok)> download_finished;
    // A request to the web client's origin. `respond` is called once, on the main thread.
    std::function<void(PageRequest request, std::move_only_function<void(PageResponse)> respond)>
        serve;
    // A key went down while the view had the focus (the page's keys do not reach the parent
    // window): true when the shell took it as a menu accelerator, so the page does not see it.
    std::function<bool(unsigned virtual_key, bool ctrl, bool shift, bool alt)> accelerator;
    // A process of the engine ended and took the page with it: the page's own process (a reload
    // brings the page back) or the browser process (`browser`: only a new view does). Without
    // this callback such an end goes to `failed`.
    std::function<void(bool browser, std::string reason)> process_ended;
    // The engine failed after it was started (the controller could not be made, or a process
    // ended): the text says why.
    std::function<void(std::string reason)> failed;
};

class WebView {
public:
    virtual ~WebView() = default;

    // Fills this part of the parent's client area.
    virtual void set_bounds(const RECT& bounds) = 0;
    // Calls made before the engine is ready are kept and made, in order, when it is.
    virtual void navigate(const std::string& url) = 0;
    virtual void reload() = 0;
    [[nodiscard]] virtual Status set_zoom(double factor) = 0;
    // A script to run in every document before the page's own scripts, from the next navigation
    // on (calls made after it wait until the engine has it).
    virtual void add_document_script(std::string script) = 0;
    // Scripts run in the order given.
    virtual void run_script(std::string script) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void focus() = 0;
    // The engine's developer tools (its own F12 and context-menu entry among them): off unless
    // turned on, as the engine's default would leave them on.
    virtual void set_developer_tools(bool enabled) = 0;
    // Opens the developer tools' window; fails when they are off. Before the engine is ready, the
    // window opens once it is.
    [[nodiscard]] virtual Status open_developer_tools() = 0;
    // The URI the view shows; empty before the first navigation.
    [[nodiscard]] virtual std::string uri() const = 0;
};

// Creates the web view inside `parent` from the installed runtime, with the window's options
// (background colour, browser arguments, zoom keys off) and its profile in `user_data`. Fails at
// once, with a text a user can act on, when no runtime is installed; later failures go to
// `events.failed`.
[[nodiscard]] std::expected<std::unique_ptr<WebView>, std::string>
create_web_view(HWND parent, const WindowOptions& options, const std::filesystem::path& user_data,
                WebViewEvents events);

} // namespace parvel::shell::win32
