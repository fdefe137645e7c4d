#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

#include "core/windows/com_apartment.hpp"
#include "shell/core.hpp"
#include "shell/page_bridge.hpp"
#include "shell/shell.hpp"
#include "shell/task_queue.hpp"
#include "shell/web_process_rules.hpp"
#include "shell/win32/web_view.hpp"

namespace parvel::shell::win32 {

class MainWindow;
class SingleInstance;
class Win32Tray;

struct Win32ShellOptions {
    // The single-instance key.
    std::string identifier;
    // Arguments without the program path.
    std::vector<std::string> launch_args;
    // The web view's profile (its cookies, storage and caches).
    std::filesystem::path web_view_data;
    // The web view's developer tools, with the View menu's item to open them (development
    // builds).
    bool developer_tools = false;
    // Makes the main window's web view; create_web_view (the installed engine) when empty.
    std::function<std::expected<std::unique_ptr<WebView>, std::string>(
        HWND parent, const WindowOptions& options, const std::filesystem::path& user_data,
        WebViewEvents events)>
        make_web_view;
};

// The shell on Win32 and WebView2: the thread's message loop, the window `main` with its web
// view, the asset host that also carries the invoke transport, the tray icon, dialogs and single
// instance over a named mutex. Made, run and destroyed on the main thread, which it initialises
// for COM (apartment-threaded, as the web view and the shell's dialogs need).
class Win32Shell final : public Shell {
public:
    explicit Win32Shell(Win32ShellOptions options);
    ~Win32Shell() override;
    Win32Shell(const Win32Shell&) = delete;
    Win32Shell& operator=(const Win32Shell&) = delete;

    std::optional<int> hand_over_if_running() override;
    std::expected<int, std::string> run(std::move_only_function<Status()> setup) override;
    void exit(int code) override;
    bool drop_pending() override;
    void set_handlers(Handlers handlers) override;
    void post(std::move_only_function<void()> task) override;
    Window* main_window() override;
    std::expected<Window*, std::string> create_main_window(const WindowOptions& options) override;
    [[nodiscard]] const std::vector<std::string>& launch_args() const override {
        return core_.launch_args();
    }
    PageChannels& page() override { return page_; }
    void show_message_dialog(const MessageDialog& dialog,
                             std::move_only_function<void(bool)> answer) override;
    void show_save_dialog(const std::string& name,
                          std::move_only_function<void(SaveAnswer)> answer) override;
    Status set_app_menu(const Menu& menu) override;
    std::expected<Tray*, std::string> create_tray(const TrayOptions& options) override;
    Tray* tray() override;
    void read_clipboard(
        std::move_only_function<void(std::expected<std::string, std::string>)> answer) override;
    Status write_clipboard(std::string_view text) override;

private:
    static LRESULT CALLBACK message_procedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam);
    void drain_tasks();
    // The owner of dialogs: the main window when there is one.
    [[nodiscard]] HWND dialog_owner() const;
    [[nodiscard]] WebViewEvents web_view_events(MainWindow* frame);
    // A web view in the main window, at the web client's entry page.
    [[nodiscard]] Status open_web_view(MainWindow* frame);
    // The page's process or the whole engine ended: the page loads again, in a new view when the
    // engine went, until the ends come too often.
    void web_view_ended(bool browser, const std::string& reason);
    // The View menu's reload: after the shell gave up, a new view.
    void reload_main_window();

    Win32ShellOptions options_;
    // Left after the members below have gone.
    com::Apartment com_{COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE};
    ShellCore core_;
    // Receives the posted drain message; owns the clipboard when the shell writes it.
    HWND messages_ = nullptr;
    std::string messages_error_;

    TaskQueue tasks_;

    PageBridge page_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<MainWindow> window_;
    WindowOptions window_options_;
    WebProcessEnds web_view_ends_;
    // The page could not be kept: the window shows a message instead of it.
    bool gave_up_ = false;
    // The last menu bar set; a window created later gets it.
    std::optional<Menu> app_menu_;
    std::unique_ptr<Win32Tray> tray_;
};

} // namespace parvel::shell::win32
