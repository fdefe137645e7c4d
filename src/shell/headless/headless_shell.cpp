#include "shell/headless/headless_shell.hpp"

#include <algorithm>
#include <iterator>

#include "core/base64.hpp"
#include "shell/headless/host_lines.hpp"
#include "shell/headless/loop_wait.hpp"
#include "shell/headless/signal_stop.hpp"
#include "shell/headless/stdio_lines.hpp"

namespace parvel::shell {

class HeadlessShell::HeadlessWindow final : public Window {
public:
    HeadlessWindow(HeadlessShell& shell, WindowOptions options)
        : shell_(shell), options_(std::move(options)) {}

    void show() override { visible = true; }
    void hide() override { visible = false; }
    void minimize() override { minimized = true; }
    void unminimize() override { minimized = false; }
    void focus() override {}
    [[nodiscard]] bool is_visible() const override { return visible; }
    [[nodiscard]] bool is_minimized() const override { return minimized; }
    [[nodiscard]] bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool on) override {
        // As under a window manager, the change comes back later as an event of its own.
        if (std::exchange(fullscreen, on) != on) {
            shell_.post(
                [&shell = shell_] { shell.core_.handlers().window_event(WindowEvent::resized); });
        }
    }
    // Nothing shows the zoom or the maximized state: both go unrecorded.
    Status set_zoom(double /*factor*/) override { return {}; }
    void reload() override { shell_.load_page(); }
    Status save_geometry() override { return {}; }
    void start_dragging() override {}
    void toggle_maximize() override {}
    Status set_badge(const std::optional<Badge>& badge) override {
        Json shown = nullptr;
        if (badge) {
            shown = {{"count", badge->count}, {"overlay", badge->overlay.name}};
        }
        shell_.write_line(Json{{"badge", shown}});
        return {};
    }
    [[nodiscard]] const std::string& url() const { return options_.url; }

    bool visible = false;
    bool minimized = false;
    bool fullscreen = false;

private:
    HeadlessShell& shell_;
    WindowOptions options_;
};

// The tray icon as lines: {"tray_icon": name}, {"tray_menu": [...]}, {"tray_check": {...}}.
class HeadlessShell::HeadlessTray final : public Tray {
public:
    HeadlessTray(HeadlessShell& shell, Menu menu) : shell_(shell), menu_(std::move(menu)) {}

    Status set_icon(const Image& icon) override {
        shell_.write_line(Json{{"tray_icon", icon.name}});
        return {};
    }
    Status set_menu(const Menu& menu) override {
        menu_ = menu;
        shell_.write_line(Json{{"tray_menu", menu_json(menu_)}});
        return {};
    }
    Status set_checked(std::string_view id, bool checked) override {
        for (auto& item : menu_) {
            if (item.kind == MenuItem::Kind::check && item.id == id) {
                item.checked = checked;
                shell_.write_line(Json{{"tray_check", {{"id", id}, {"checked", checked}}}});
                return {};
            }
        }
        return std::unexpected("the tray menu has no check item " + std::string(id));
    }
    [[nodiscard]] bool shown() const override { return shell_.tray_host_; }

private:
    HeadlessShell& shell_;
    Menu menu_;
};

// The page as lines: {"event": name, "payload": ...} for every event, whoever listens, and
// {"channel": n, "json": ...} or {"channel": n, "raw": base64} for a channel message.
class HeadlessShell::HeadlessPage final : public PageChannels {
public:
    explicit HeadlessPage(HeadlessShell& shell) : shell_(shell) {}

    void emit(std::string_view event, const Json& payload) override {
        Json line = Json::object();
        line["event"] = event;
        line["payload"] = payload;
        shell_.write_line(line);
    }
    void send_channel(std::uint32_t channel, ChannelMessage message) override {
        Json line = Json::object();
        line["channel"] = channel;
        if (auto* json = std::get_if<Json>(&message)) {
            line["json"] = std::move(*json);
        } else {
            line["raw"] = base64_encode(std::get<bridge::Bytes>(message));
        }
        shell_.write_line(line);
    }
    // Every event is written out: a listener only needs its id.
    std::uint32_t listen(std::string_view /*event*/, std::uint32_t /*channel*/) override {
        return next_listener_++;
    }
    void unlisten(std::uint32_t /*id*/) override {}

private:
    HeadlessShell& shell_;
    // Main thread only.
    std::uint32_t next_listener_ = 1;
};

HeadlessShell::HeadlessShell(std::FILE* in, std::FILE* out, std::vector<std::string> launch_args)
    : in_(in), out_(out), core_(std::move(launch_args)),
      page_(std::make_unique<HeadlessPage>(*this)) {
    use_binary_mode(in_);
    use_binary_mode(out_);
}

HeadlessShell::~HeadlessShell() {
    if (reader_.joinable()) {
        // The reader may sit in a blocking read of the input; it touches nothing of ours once
        // the loop has ended, so it is left to end with the process.
        reader_.detach();
    }
}

void HeadlessShell::set_handlers(Handlers handlers) {
    core_.set_handlers(std::move(handlers));
}

void HeadlessShell::post(std::move_only_function<void()> task) {
    loop_->tasks.post(std::move(task));
}

void HeadlessShell::exit(int code) {
    write_line(Json{{"exit", code}});
    loop_->tasks.set_exit_code(code);
    wake_for_work(loop_->cv);
}

std::expected<int, std::string> HeadlessShell::run(std::move_only_function<Status()> setup) {
    if (auto status = setup(); !status) {
        return std::unexpected(status.error());
    }
    // A web client loads as soon as the window exists.
    if (window_) {
        load_page();
    }
    reader_ = std::thread(read_input, in_, loop_, this);
    // Interrupt and terminate end the host like a quit; calls still in flight are not answered.
    SignalStop stop_on_signal([this] { exit(0); });
    auto sleep = [&cv = loop_->cv](std::unique_lock<std::mutex>& lock,
                                   const std::function<bool()>& ready) {
        wait_for_work(lock, cv, ready);
    };
    while (auto task = loop_->tasks.next(sleep)) {
        (*task)();
    }
    // What is still queued stays until drop_pending(): the run time may still be running what it
    // waits for.
    return *loop_->tasks.exit_code();
}

bool HeadlessShell::drop_pending() {
    bool dropped = false;
    // Dialogs nobody answers any more: their answers go first, and with them the coroutines that
    // wait for them (which are unwound through the queue below).
    if (!message_waiting_.empty() || !save_waiting_.empty()) {
        dropped = true;
        auto messages = std::exchange(message_waiting_, {});
        auto saves = std::exchange(save_waiting_, {});
    }
    return loop_->tasks.drop_all() || dropped;
}

void HeadlessShell::load_page() {
    const std::string url = window_ ? window_->url() : "";
    core_.handlers().page_load(PageLoad::started, url);
    core_.handlers().page_load(PageLoad::finished, url);
}

Window* HeadlessShell::main_window() {
    return window_.get();
}

std::expected<Window*, std::string>
HeadlessShell::create_main_window(const WindowOptions& options) {
    if (auto allowed = check_new_main_window(window_.get(), options); !allowed) {
        return std::unexpected(allowed.error());
    }
    window_ = std::make_unique<HeadlessWindow>(*this, options);
    return window_.get();
}

void HeadlessShell::write_line(const Json& line) {
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    std::lock_guard lock(out_mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

PageChannels& HeadlessShell::page() {
    return *page_;
}

void HeadlessShell::show_message_dialog(const MessageDialog& dialog,
                                        std::move_only_function<void(bool)> answer) {
    Json line = Json::object();
    line["dialog"] = "message";
    line["title"] = dialog.title;
    line["message"] = dialog.message;
    line["buttons"] = dialog.cancel.empty() ? Json::array({dialog.accept})
                                            : Json::array({dialog.accept, dialog.cancel});
    write_line(line);
    if (!message_answers_.empty()) {
        bool value = message_answers_.front();
        message_answers_.pop_front();
        post([answer = std::move(answer), value]() mutable { answer(value); });
        return;
    }
    message_waiting_.push_back(std::move(answer));
}

void HeadlessShell::read_input(std::FILE* in, std::shared_ptr<Loop> loop, HeadlessShell* shell) {
    std::string line;
    for (LineRead got = read_line(in, line); got != LineRead::end; got = read_line(in, line)) {
        if (got == LineRead::too_long) {
            loop->tasks.post(
                [shell, head = std::move(line)] { refuse_long_host_line(*shell, head); });
            continue;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        loop->tasks.post([shell, line = std::move(line)] { handle_host_line(*shell, line); });
    }
    loop->tasks.post([shell] {
        shell->input_closed_ = true;
        shell->finish_if_drained();
    });
}

void HeadlessShell::finish_if_drained() {
    // End of input ends the host once every call has answered.
    if (input_closed_ && calls_in_flight_ == 0) {
        loop_->tasks.set_exit_code(0);
    }
}

void HeadlessShell::invoke(Json id, bridge::Caller caller, std::string command,
                           bridge::Payload payload) {
    auto respond = [this, id = std::move(id)](bridge::Result result) {
        Json out = Json::object();
        out["id"] = id;
        if (!result) {
            out["err"] = result.error();
        } else if (auto* json = std::get_if<Json>(&*result)) {
            out["ok"] = std::move(*json);
        } else {
            out["raw"] = base64_encode(std::get<bridge::Bytes>(*result));
        }
        write_line(out);
        post([this] {
            --calls_in_flight_;
            finish_if_drained();
        });
    };
    ++calls_in_flight_;
    core_.handlers().invoke(std::move(caller), std::move(command), std::move(payload), respond);
}

void HeadlessShell::window_input(WindowInput what) {
    if (!window_) {
        return;
    }
    const auto& window_event = core_.handlers().window_event;
    switch (what) {
    case WindowInput::minimize:
    case WindowInput::restore:
        window_->minimized = what == WindowInput::minimize;
        window_event(WindowEvent::resized);
        break;
    case WindowInput::focus:
        window_event(WindowEvent::focused);
        break;
    case WindowInput::close:
        window_event(WindowEvent::close_requested);
        break;
    case WindowInput::fullscreen:
    case WindowInput::unfullscreen:
        window_->fullscreen = what == WindowInput::fullscreen;
        window_event(WindowEvent::resized);
        break;
    }
}

bool HeadlessShell::navigate(std::string_view url) {
    return core_.handlers().navigation(url);
}

void HeadlessShell::ask_new_window(std::string_view url) {
    core_.handlers().new_window(url);
}

void HeadlessShell::answer_save_dialog(SaveChoice choice) {
    if (!save_waiting_.empty()) {
        auto waiting = std::move(save_waiting_.front());
        save_waiting_.pop_front();
        if (!choice.lost) {
            waiting(std::move(choice.path));
        }
        return;
    }
    save_answers_.push_back(std::move(choice));
}

void HeadlessShell::answer_message_dialog(bool accepted) {
    if (!message_waiting_.empty()) {
        auto waiting = std::move(message_waiting_.front());
        message_waiting_.pop_front();
        waiting(accepted);
        return;
    }
    message_answers_.push_back(accepted);
}

void HeadlessShell::choose_menu_item(std::string_view id) {
    core_.handlers().menu_event(id);
}

void HeadlessShell::launch(std::vector<std::string> args) {
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) {
        cwd[0] = '\0';
    }
    core_.handlers().second_launch(std::move(args), cwd);
}

void HeadlessShell::set_tray_host(bool shown) {
    tray_host_ = shown;
}

Status HeadlessShell::click_tray(TrayClick click) {
    if (!tray_) {
        return std::unexpected("there is no tray icon");
    }
    core_.handlers().tray_click(click);
    return {};
}

void HeadlessShell::set_clipboard(std::optional<std::string> text) {
    clipboard_ = std::move(text);
}

void HeadlessShell::show_save_dialog(const std::string& name,
                                     std::move_only_function<void(SaveAnswer)> answer) {
    write_line(Json{{"dialog", "save"}, {"name", name}});
    if (!save_answers_.empty()) {
        auto choice = std::move(save_answers_.front());
        save_answers_.pop_front();
        if (!choice.lost) {
            post([answer = std::move(answer), path = std::move(choice.path)]() mutable {
                answer(std::move(path));
            });
        }
        return;
    }
    save_waiting_.push_back(std::move(answer));
}

Status HeadlessShell::set_app_menu(const Menu& menu) {
    write_line(Json{{"menu_bar", menu_json(menu)}});
    return {};
}

std::expected<Tray*, std::string> HeadlessShell::create_tray(const TrayOptions& options) {
    if (auto allowed = check_new_tray(tray_.get(), options); !allowed) {
        return std::unexpected(allowed.error());
    }
    tray_ = std::make_unique<HeadlessTray>(*this, options.menu);
    write_line(Json{{"tray_created",
                     {{"id", options.id},
                      {"icon", options.icon.name},
                      {"tooltip", options.tooltip},
                      {"menu", menu_json(options.menu)}}}});
    return tray_.get();
}

Tray* HeadlessShell::tray() {
    return tray_.get();
}

void HeadlessShell::read_clipboard(
    std::move_only_function<void(std::expected<std::string, std::string>)> answer) {
    if (clipboard_) {
        answer(*clipboard_);
    } else {
        answer(std::unexpected("the clipboard holds no text"));
    }
}

Status HeadlessShell::write_clipboard(std::string_view text) {
    clipboard_ = std::string(text);
    write_line(Json{{"clipboard", text}});
    return {};
}

} // namespace parvel::shell
