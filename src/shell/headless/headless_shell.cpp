#include "shell/headless/headless_shell.hpp"

#include <unistd.h>

#include "core/base64.hpp"

namespace parvel::shell {

class HeadlessShell::HeadlessWindow final : public Window {
public:
    HeadlessWindow(HeadlessShell& shell, WindowOptions options)
        : shell_(shell), options_(std::move(options)) {}

    std::string_view label() const override { return options_.label; }
    Status show() override {
        visible = true;
        return {};
    }
    Status hide() override {
        visible = false;
        return {};
    }
    Status unminimize() override {
        minimized = false;
        return {};
    }
    Status focus() override { return {}; }
    std::expected<bool, std::string> is_visible() const override { return visible; }
    std::expected<bool, std::string> is_minimized() const override { return minimized; }
    std::expected<bool, std::string> is_fullscreen() const override { return fullscreen; }
    Status set_fullscreen(bool on) override {
        fullscreen = on;
        return {};
    }
    Status set_zoom(double factor) override {
        zoom = factor;
        return {};
    }
    Status reload() override {
        shell_.page_loads();
        return {};
    }
    Status save_geometry() override { return {}; }
    const std::string& url() const { return options_.url; }

    bool visible = false;
    bool minimized = false;
    bool fullscreen = false;
    bool maximized = false;
    double zoom = 1.0;

private:
    HeadlessShell& shell_;
    WindowOptions options_;
};

HeadlessShell::HeadlessShell(std::FILE* in, std::FILE* out, std::vector<std::string> launch_args)
    : in_(in), out_(out), launch_args_(std::move(launch_args)) {}

HeadlessShell::~HeadlessShell() {
    if (reader_.joinable()) {
        // The reader may sit in a blocking read of the input; it touches nothing of ours once
        // the loop has ended, so it is left to end with the process.
        reader_.detach();
    }
}

void HeadlessShell::set_handlers(Handlers handlers) {
    handlers_ = std::move(handlers);
}

void HeadlessShell::Loop::post(std::move_only_function<void()> task) {
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    cv.notify_one();
}

void HeadlessShell::post(std::move_only_function<void()> task) {
    loop_->post(std::move(task));
}

void HeadlessShell::exit(int code) {
    write_line(Json{{"exit", code}});
    {
        std::lock_guard lock(loop_->mutex);
        if (!loop_->exit_code) {
            loop_->exit_code = code;
        }
    }
    loop_->cv.notify_one();
}

std::expected<int, std::string> HeadlessShell::run(std::move_only_function<Status()> setup) {
    if (auto status = setup(); !status) {
        return std::unexpected(status.error());
    }
    // A web client loads as soon as the window exists.
    if (window_) {
        page_loads();
    }
    reader_ = std::thread(read_input, in_, loop_, this);
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::unique_lock lock(loop_->mutex);
            loop_->cv.wait(lock, [&] { return loop_->exit_code || !loop_->tasks.empty(); });
            if (loop_->exit_code) {
                return *loop_->exit_code;
            }
            task = std::move(loop_->tasks.front());
            loop_->tasks.pop_front();
        }
        task();
    }
}

void HeadlessShell::page_loads() {
    if (handlers_.page_load) {
        handlers_.page_load(PageLoad::started, window_ ? window_->url() : "");
        handlers_.page_load(PageLoad::finished, window_ ? window_->url() : "");
    }
}

Window* HeadlessShell::main_window() {
    return window_.get();
}

std::expected<Window*, std::string>
HeadlessShell::create_main_window(const WindowOptions& options) {
    if (window_) {
        return std::unexpected("a window labelled " + options.label + " already exists");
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

void HeadlessShell::emit(std::string_view event, const Json& payload) {
    Json line = Json::object();
    line["event"] = event;
    line["payload"] = payload;
    write_line(line);
}

void HeadlessShell::send_channel(std::uint32_t channel, ChannelMessage message) {
    Json line = Json::object();
    line["channel"] = channel;
    if (auto* json = std::get_if<Json>(&message)) {
        line["json"] = std::move(*json);
    } else {
        line["raw"] = base64_encode(std::get<bridge::Bytes>(message));
    }
    write_line(line);
}

bridge::Result HeadlessShell::shell_command(std::string_view name, const Json&) {
    if (name == "plugin:event|listen") {
        return Json(next_listener_++);
    }
    if (name == "plugin:window|internal_toggle_maximize" && window_) {
        window_->maximized = !window_->maximized;
    }
    return Json(nullptr);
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
    char* buf = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    while ((n = ::getline(&buf, &cap, in)) >= 0) {
        std::string line(buf, static_cast<std::size_t>(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        loop->post([shell, line = std::move(line)] { shell->handle_line(line); });
    }
    std::free(buf);
    loop->post([shell] {
        shell->input_closed_ = true;
        shell->finish_if_drained();
    });
}

void HeadlessShell::finish_if_drained() {
    // End of input ends the host once every call has answered.
    if (input_closed_ && calls_in_flight_ == 0) {
        std::lock_guard lock(loop_->mutex);
        if (!loop_->exit_code) {
            loop_->exit_code = 0;
        }
    }
}

void HeadlessShell::handle_line(const std::string& text) {
    auto doc = parse_tracked(text);
    if (!doc || !doc->value.is_object()) {
        std::fprintf(stderr, "parvel-headless: ignored input line: %s\n",
                     doc ? "not an object" : doc.error().c_str());
        return;
    }
    const Json& line = doc->value;
    if (line.contains("cmd")) {
        handle_invoke(*doc);
    } else if (line.contains("page")) {
        page_loads();
    } else if (auto m = line.find("menu"); m != line.end() && m->is_string()) {
        if (handlers_.menu_event) {
            handlers_.menu_event(m->get<std::string>());
        }
    } else if (auto w = line.find("window"); w != line.end() && w->is_string()) {
        handle_window(w->get<std::string>());
    } else if (auto l = line.find("launch"); l != line.end() && l->is_array()) {
        std::vector<std::string> args;
        for (const auto& a : *l) {
            args.push_back(a.is_string() ? a.get<std::string>() : a.dump());
        }
        char cwd[4096] = {};
        if (!::getcwd(cwd, sizeof cwd)) {
            cwd[0] = '\0';
        }
        if (handlers_.second_launch) {
            handlers_.second_launch(std::move(args), cwd);
        }
    } else if (line.contains("dialog")) {
        handle_dialog(line);
    } else {
        std::fprintf(stderr, "parvel-headless: ignored input line: unknown kind\n");
    }
}

void HeadlessShell::handle_invoke(const TrackedJson& doc) {
    const Json& line = doc.value;
    Json id = line.value("id", Json(nullptr));
    auto respond = [this, id](bridge::Result result) {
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
    if (!line["cmd"].is_string()) {
        std::fprintf(stderr, "parvel-headless: ignored input line: cmd is not a string\n");
        return;
    }
    // Tests may pose as another caller: {"from": {"window": "other", "local": false}}.
    bridge::Caller caller{"main", true};
    if (auto from = line.find("from"); from != line.end() && from->is_object()) {
        caller.window = from->value("window", std::string("main"));
        caller.local = from->value("local", true);
    }
    bridge::Payload payload;
    if (auto raw = line.find("raw"); raw != line.end()) {
        bridge::RawBody body;
        auto bytes = raw->is_string() ? base64_decode(raw->get<std::string>()) : std::nullopt;
        if (!bytes) {
            std::fprintf(stderr, "parvel-headless: ignored input line: raw is not Base64\n");
            return;
        }
        body.bytes = std::move(*bytes);
        if (auto headers = line.find("headers"); headers != line.end() && headers->is_object()) {
            for (const auto& [name, value] : headers->items()) {
                if (value.is_string()) {
                    body.headers.emplace_back(name, value.get<std::string>());
                }
            }
        }
        payload = std::move(body);
    } else if (line.contains("args")) {
        payload = doc.at("/args");
    } else {
        payload = TrackedJson{Json::object(), {}};
    }
    ++calls_in_flight_;
    if (handlers_.invoke) {
        handlers_.invoke(caller, line["cmd"].get<std::string>(), std::move(payload), respond);
    } else {
        respond(std::unexpected("no command handler"));
    }
}

void HeadlessShell::handle_window(std::string_view what) {
    if (!window_ || !handlers_.window_event) {
        return;
    }
    if (what == "minimize") {
        window_->minimized = true;
        handlers_.window_event(WindowEvent::resized);
    } else if (what == "restore") {
        window_->minimized = false;
        handlers_.window_event(WindowEvent::resized);
    } else if (what == "focus") {
        handlers_.window_event(WindowEvent::focused);
    } else if (what == "close") {
        handlers_.window_event(WindowEvent::close_requested);
    } else if (what == "fullscreen" || what == "unfullscreen") {
        window_->fullscreen = what == "fullscreen";
        handlers_.window_event(WindowEvent::resized);
    }
}

void HeadlessShell::handle_dialog(const Json& line) {
    if (line.value("dialog", std::string()) != "message" || !line.contains("answer")) {
        std::fprintf(stderr, "parvel-headless: ignored input line: unsupported dialog answer\n");
        return;
    }
    bool value = line["answer"].is_boolean() && line["answer"].get<bool>();
    if (!message_waiting_.empty()) {
        auto answer = std::move(message_waiting_.front());
        message_waiting_.pop_front();
        answer(value);
        return;
    }
    message_answers_.push_back(value);
}

} // namespace parvel::shell
