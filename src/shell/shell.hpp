#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include "bridge/reply.hpp"
#include "core/json.hpp"
#include "shell/menu.hpp"

// The desktop shell: the platform's main loop, the window `main` with its web view, the invoke
// transport, events and channels, dialogs and the platform components. One realization per
// platform (gtk/, win32/) and a headless one for tests and the developer console.
namespace parvel::shell {

enum class WindowEvent { resized, focused, close_requested };
enum class PageLoad { started, finished };

// The window `main` and its web view. Every call is made on the main thread.
class Window {
public:
    virtual ~Window() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void focus() = 0;
    [[nodiscard]] virtual bool is_visible() const = 0;
    [[nodiscard]] virtual bool is_minimized() const = 0;
    [[nodiscard]] virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool on) = 0;
    // The web view's zoom factor; a factor that is not positive is refused.
    [[nodiscard]] virtual Status set_zoom(double factor) = 0;
    virtual void reload() = 0;
    // Asks the window-state component to record the geometry now.
    [[nodiscard]] virtual Status save_geometry() = 0;
    // Shows the unread count on the window's taskbar entry; nothing removes it.
    [[nodiscard]] virtual Status set_badge(const std::optional<Badge>& badge) = 0;
    // The title bar's drag, asked for by the page while its mouse button is down.
    virtual void start_dragging() = 0;
    // Maximizes the window, or gives back its size when it is maximized.
    virtual void toggle_maximize() = 0;
    // Opens the web view's inspector where the build has one (development builds on GTK).
    [[nodiscard]] virtual Status show_inspector() {
        return std::unexpected("this window has no inspector");
    }
};

struct WindowOptions {
    std::string label = "main";
    std::string title;
    std::string url;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool center = true;
    bool visible = false;
    bool dark_theme = false;
    // Shown before the page paints.
    std::array<std::uint8_t, 4> background{255, 255, 255, 255};
    // Sent with every page of the web client.
    std::string content_security_policy;
    // Extra arguments for the engine where it takes them (the Windows web view).
    std::string browser_args;
    // Whether the engine may slow timers and suspend animations of the page while the window is
    // hidden. Off keeps the web client at full speed in the tray (its socket and notifications).
    bool background_throttling = true;
    // Where the window's size, position, maximized and full-screen state are kept; empty for
    // nowhere.
    std::filesystem::path geometry_file;
};

// A message on a channel: JSON, or raw bytes that reach the page without re-encoding.
using ChannelMessage = std::variant<Json, bridge::Bytes>;

// What the save dialog answers: the chosen path, nothing when the user cancelled, or the dialog
// component's error when its choice is not a file path.
using SaveAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

struct MessageDialog {
    std::string title;
    std::string message;
    std::string accept; // the only button when `cancel` is empty
    std::string cancel;
};

// The shell's own texts, in the language in effect when the shell asks for them.
struct ShellTexts {
    // One line on standard error when the web view's content process ends.
    std::string web_process_ended;
    // Shown in place of the page once the content process keeps ending.
    std::string web_process_gave_up;
    std::string save_title;
    // The title of the page's alert, confirm and prompt dialogs.
    std::string page_dialog_title;
};

// What the application installs before the loop runs; each runs on the main thread. One left
// out does nothing (or answers as said).
struct Handlers {
    std::function<void(WindowEvent)> window_event = [](WindowEvent) {};
    std::function<void(std::string_view item)> menu_event = [](std::string_view) {};
    // A click on the tray icon.
    std::function<void(TrayClick)> tray_click = [](TrayClick) {};
    // A second launch handed over its arguments (without the program path) and working folder.
    std::function<void(std::vector<std::string> args, std::string cwd)> second_launch =
        [](std::vector<std::string>, std::string) {};
    // A page of the main web view starts or finishes loading (first load and every reload).
    std::function<void(PageLoad phase, std::string_view url)> page_load = [](PageLoad,
                                                                             std::string_view) {};
    // The main web view is about to load `url`: true allows it. Left out, only the web client's
    // own origin, "about:" and "blob:" load (ShellCore fills it in).
    std::function<bool(std::string_view url)> navigation;
    // The page asked for a new window for `url`; the shell refuses it after this runs.
    std::function<void(std::string_view url)> new_window = [](std::string_view) {};
    // A download starts with the destination the engine proposes (it may be a file name only:
    // the engine then picks the folder); an answer replaces it, nothing keeps it.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& proposed)>
        download_started =
            [](const std::filesystem::path&) { return std::optional<std::filesystem::path>(); };
    // Asked each time the shell shows one of its own texts; left out, they are empty.
    std::function<ShellTexts()> texts = [] { return ShellTexts{}; };
    // The web view's content process kept ending and the window now shows a plain message
    // instead of the page: the application brings the window to the user.
    std::function<void()> web_process_gave_up = [] {};
    // A command call from the page. Left out, every call answers "no command handler".
    std::function<void(bridge::Caller, std::string command, bridge::Payload, bridge::Responder)>
        invoke = [](bridge::Caller, std::string, bridge::Payload, bridge::Responder respond) {
            respond(std::unexpected("no command handler"));
        };
};

// What goes to the page of the window `main`: events to the page's listeners, and messages on
// its channels. The page bridge is this for a web view; the headless host writes lines.
class PageChannels {
public:
    virtual ~PageChannels() = default;

    // Sends an event with a JSON payload to its listeners. Any thread.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // Sends a message on a page channel; messages of one channel arrive in order. Any thread.
    virtual void send_channel(std::uint32_t channel, ChannelMessage message) = 0;
    // The page's listener of `event`, whose events arrive on its channel `channel` until
    // unlistened or until a page loads; answers the listener's id. Main thread.
    [[nodiscard]] virtual std::uint32_t listen(std::string_view event, std::uint32_t channel) = 0;
    virtual void unlisten(std::uint32_t id) = 0;
};

class MainExecutor;

class Shell {
public:
    virtual ~Shell() = default;

    // An Asio executor whose work runs on the main thread, in the order posted: coroutines
    // started on it do their UI work there, and resume there after each wait.
    MainExecutor executor();

    // Single instance, before anything else starts: when another instance of the application
    // runs, hands it this process's arguments and working folder and answers the exit status.
    virtual std::optional<int> hand_over_if_running() = 0;

    // Runs `setup` on the main thread, then the event loop until exit() is called. Answers the
    // exit code, or setup's error (the loop is not entered then).
    virtual std::expected<int, std::string> run(std::move_only_function<Status()> setup) = 0;
    virtual void exit(int code) = 0;
    // After run() has answered: destroys, without running them, every task still queued for the
    // main thread and everything else of the loop's that holds a waiting coroutine (open
    // dialogs and their answers), so that each coroutine goes while the contexts it waits on
    // still exist. Dropping one may queue more (a coroutine is unwound through its executor);
    // this repeats until nothing is left. Answers whether anything was dropped. Main thread.
    [[nodiscard]] virtual bool drop_pending() = 0;

    virtual void set_handlers(Handlers handlers) = 0;

    // Runs a task on the main thread, from any thread, in the order posted.
    virtual void post(std::move_only_function<void()> task) = 0;

    virtual Window* main_window() = 0;
    virtual std::expected<Window*, std::string>
    create_main_window(const WindowOptions& options) = 0;

    // The arguments the process was started with, without the program path.
    [[nodiscard]] virtual const std::vector<std::string>& launch_args() const = 0;

    // The window `main`'s page, for events and channel messages. Any thread.
    virtual PageChannels& page() = 0;
    void emit(std::string_view event, const Json& payload) { page().emit(event, payload); }
    void send_channel(std::uint32_t channel, ChannelMessage message) {
        page().send_channel(channel, std::move(message));
    }
    [[nodiscard]] std::uint32_t listen(std::string_view event, std::uint32_t channel) {
        return page().listen(event, channel);
    }
    void unlisten(std::uint32_t id) { page().unlisten(id); }

    // Shows a message dialog attached to the main window; `answer` gets true when the accept
    // button was chosen. Main thread.
    virtual void show_message_dialog(const MessageDialog& dialog,
                                     std::move_only_function<void(bool)> answer) = 0;

    // Shows the system's save dialog attached to the main window, suggesting `name` (no filters,
    // folder or title: the system's defaults apply). `answer` is called once, on the main thread;
    // dropping it unanswered means the dialog's answer was lost. Main thread.
    virtual void show_save_dialog(const std::string& name,
                                  std::move_only_function<void(SaveAnswer)> answer) = 0;

    // The main window's menu bar, replacing the previous one; kept for a window created later.
    [[nodiscard]] virtual Status set_app_menu(const Menu& menu) = 0;
    // Creates the tray icon; there is one, so a second call fails. Main thread.
    virtual std::expected<Tray*, std::string> create_tray(const TrayOptions& options) = 0;
    // The tray icon, or null before it is created.
    virtual Tray* tray() = 0;

    // The clipboard's text; a clipboard without text answers an error. The answer may come later
    // (the clipboard can belong to another program), on the main thread. Main thread.
    virtual void read_clipboard(
        std::move_only_function<void(std::expected<std::string, std::string>)> answer) = 0;
    [[nodiscard]] virtual Status write_clipboard(std::string_view text) = 0;

private:
    // Asio asks every executor for its context; nothing is run through it.
    boost::asio::execution_context executor_context_;
};

// Posts to a shell's main loop. Never runs a function inside `execute`, so a caller holding a
// lock or running a coroutine step is never re-entered.
class MainExecutor {
public:
    MainExecutor(Shell& shell, boost::asio::execution_context& context)
        : shell_(&shell), context_(&context) {}

    template <class F> void execute(F f) const { shell_->post(std::move(f)); }

    [[nodiscard]] boost::asio::execution_context&
    query(boost::asio::execution::context_t /*unused*/) const noexcept {
        return *context_;
    }
    static constexpr boost::asio::execution::blocking_t
    query(boost::asio::execution::blocking_t /*unused*/) noexcept {
        return boost::asio::execution::blocking.never;
    }
    [[nodiscard]] MainExecutor
    require(boost::asio::execution::blocking_t::never_t /*unused*/) const noexcept {
        return *this;
    }

    friend bool operator==(const MainExecutor&, const MainExecutor&) noexcept = default;

private:
    Shell* shell_;
    boost::asio::execution_context* context_;
};

inline MainExecutor Shell::executor() {
    return {*this, executor_context_};
}

// Sends the "desktop" event {"kind": kind, "value": value} to the window `main`.
inline void emit_desktop(Shell& shell, std::string_view kind, Json value) {
    Json payload = Json::object();
    payload["kind"] = kind;
    payload["value"] = std::move(value);
    shell.emit("desktop", payload);
}

} // namespace parvel::shell
