#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/core.hpp"
#include "shell/headless/loop_wait.hpp"
#include "shell/shell.hpp"
#include "shell/task_queue.hpp"

namespace parvel::shell {

// A shell without a display: the window is a set of flags, the page is whoever writes JSON
// lines on the input (headless/host_lines.hpp reads them), and everything the page would receive
// is written as JSON lines.
class HeadlessShell final : public Shell {
public:
    HeadlessShell(std::FILE* in, std::FILE* out, std::vector<std::string> launch_args);
    ~HeadlessShell() override;

    std::expected<int, std::string> run(std::move_only_function<Status()> setup) override;
    // The headless host takes second launches as input lines instead.
    std::optional<int> hand_over_if_running() override { return std::nullopt; }
    void exit(int code) override;
    bool drop_pending() override;
    void set_handlers(Handlers handlers) override;
    void post(std::move_only_function<void()> task) override;
    Window* main_window() override;
    std::expected<Window*, std::string> create_main_window(const WindowOptions& options) override;
    [[nodiscard]] const std::vector<std::string>& launch_args() const override {
        return core_.launch_args();
    }
    PageChannels& page() override;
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

    // Writes one output line; any thread. For what the host itself reports (a started
    // installer).
    void write_line(const Json& line);

    // What the host's input lines ask (headless/host_lines.cpp). Main thread.
    enum class WindowInput { close, minimize, restore, focus, fullscreen, unfullscreen };
    // A page load of the web client: started and finished.
    void load_page();
    void choose_menu_item(std::string_view id);
    void window_input(WindowInput what);
    // A second launch with these arguments, from this process's working folder.
    void launch(std::vector<std::string> args);
    // Whether a tray host shows the icon, from now on.
    void set_tray_host(bool shown);
    [[nodiscard]] Status click_tray(TrayClick click);
    // Nothing: the clipboard holds something other than text.
    void set_clipboard(std::optional<std::string> text);
    // Whether the web view would load `url`.
    [[nodiscard]] bool navigate(std::string_view url);
    void ask_new_window(std::string_view url);
    // The user's answer to a save dialog: a path, nothing (cancel) or no answer at all ("lost":
    // the dialog's reply is dropped). For the dialog open now, or else the next one.
    struct SaveChoice {
        bool lost = false;
        std::optional<std::filesystem::path> path;
    };
    void answer_save_dialog(SaveChoice choice);
    void answer_message_dialog(bool accepted);
    // A call from the page; its answer is the line {"id": id, ...}.
    void invoke(Json id, bridge::Caller caller, std::string command, bridge::Payload payload);

private:
    class HeadlessWindow;
    class HeadlessTray;
    class HeadlessPage;
    struct Loop;

    static void read_input(std::FILE* in, std::shared_ptr<Loop> loop, HeadlessShell* shell);
    void finish_if_drained();

    std::FILE* in_;
    std::FILE* out_;
    ShellCore core_;
    std::unique_ptr<HeadlessPage> page_;
    std::unique_ptr<HeadlessWindow> window_;
    std::unique_ptr<HeadlessTray> tray_;
    // Main thread only; nothing when the clipboard holds something other than text.
    std::optional<std::string> clipboard_;
    // Whether a tray host shows the icon ({"tray_host": ...} lines). Main thread only.
    bool tray_host_ = true;

    std::mutex out_mutex_;

    // The task queue outlives the shell: the input reader may still post into it while the
    // process ends; such tasks are never run.
    struct Loop {
        std::condition_variable cv;
        TaskQueue tasks{[this] { wake_for_work(cv); }};
    };
    std::shared_ptr<Loop> loop_ = std::make_shared<Loop>();

    std::thread reader_;
    // Main thread only.
    bool input_closed_ = false;
    std::size_t calls_in_flight_ = 0;
    std::deque<bool> message_answers_;
    std::deque<std::move_only_function<void(bool)>> message_waiting_;
    // Queued answers of save dialogs.
    std::deque<SaveChoice> save_answers_;
    std::deque<std::move_only_function<void(SaveAnswer)>> save_waiting_;
};

} // namespace parvel::shell
