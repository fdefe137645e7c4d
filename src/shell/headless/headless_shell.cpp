#include "shell/headless/headless_shell.hpp"

#include <algorithm>
#include <iterator>

#include "core/base64.hpp"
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
    Status set_zoom(double factor) override {
        zoom = factor;
        return {};
    }
    void reload() override { shell_.page_loads(); }
    Status save_geometry() override { return {}; }
    void start_dragging() override {}
    void toggle_maximize() override { maximized = !maximized; }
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
    bool maximized = false;
    double zoom = 1.0;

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

HeadlessShell::HeadlessShell(std::FILE* in, std::FILE* out, std::vector<std::string> launch_args)
    : in_(in), out_(out), core_(std::move(launch_args)) {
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
        page_loads();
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

void HeadlessShell::page_loads() {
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

std::uint32_t HeadlessShell::listen(std::string_view /*event*/, std::uint32_t /*channel*/) {
    return next_listener_++;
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
            loop->tasks.post([shell, head = std::move(line)] { shell->refuse_long_line(head); });
            continue;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        loop->tasks.post([shell, line = std::move(line)] { shell->handle_line(line); });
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

namespace {

// The top-level "id" of a line that is not valid JSON, when it came before the fault, so that a
// caller waiting on it still gets its answer. Reads no further than the id and builds nothing.
class IdFinder : public nlohmann::json_sax<Json> {
public:
    std::optional<Json> id;

    bool null() override { return take(Json(nullptr)); }
    bool boolean(bool v) override { return take(Json(v)); }
    bool number_integer(number_integer_t v) override { return take(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return take(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return take(Json(v)); }
    bool string(string_t& v) override { return take(Json(v)); }
    bool binary(binary_t&) override { return take(std::nullopt); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& k) override {
        is_id_ = depth_ == 1 && k == "id";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A scalar id ends the search; a compound one is not looked into.
    bool take(std::optional<Json> v) {
        if (is_id_ && depth_ == 1) {
            id = std::move(v);
            return false;
        }
        return true;
    }
    bool open() {
        is_id_ = false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool is_id_ = false;
};

std::optional<Json> find_id(const std::string& text) {
    IdFinder finder;
    (void)Json::sax_parse(text, &finder, Json::input_format_t::json, true, false);
    // The root must have been an object for a member to be found.
    return finder.id;
}

constexpr std::string_view window_events[] = {"close", "minimize",   "restore",
                                              "focus", "fullscreen", "unfullscreen"};

} // namespace

void HeadlessShell::refuse_line(const std::optional<Json>& id, const std::string& why) {
    Json out = Json::object();
    if (id) {
        out["id"] = *id;
        out["err"] = why;
    } else {
        out["error"] = why;
    }
    write_line(out);
}

void HeadlessShell::refuse_long_line(const std::string& head) {
    refuse_line(find_id(head),
                "the line is longer than " + std::to_string(max_line_bytes) + " bytes");
}

void HeadlessShell::handle_line(const std::string& text) {
    auto doc = parse_tracked(text);
    if (!doc) {
        refuse_line(find_id(text), "the line is not JSON: " + doc.error());
        return;
    }
    if (!doc->value.is_object()) {
        refuse_line(std::nullopt, "the line is not a JSON object");
        return;
    }
    const Json& line = doc->value;
    if (line.contains("id") || line.contains("cmd")) {
        if (auto why = handle_invoke(*doc)) {
            auto id = line.find("id");
            refuse_line(id == line.end() ? std::nullopt : std::optional<Json>(*id), *why);
        }
    } else if (auto p = line.find("page"); p != line.end()) {
        if (*p != "load") {
            refuse_line(std::nullopt, "\"page\" must be \"load\"");
            return;
        }
        page_loads();
    } else if (auto m = line.find("menu"); m != line.end()) {
        if (!m->is_string()) {
            refuse_line(std::nullopt, "\"menu\" must be a string");
            return;
        }
        core_.handlers().menu_event(m->get<std::string>());
    } else if (auto w = line.find("window"); w != line.end()) {
        if (!w->is_string() || std::ranges::find(window_events, w->get_ref<const std::string&>()) ==
                                   std::end(window_events)) {
            refuse_line(std::nullopt, "unknown window event: " + w->dump());
            return;
        }
        handle_window(w->get<std::string>());
    } else if (auto l = line.find("launch"); l != line.end()) {
        std::vector<std::string> args;
        for (const auto& a : l->is_array() ? *l : Json::array()) {
            if (!a.is_string()) {
                break;
            }
            args.push_back(a.get<std::string>());
        }
        if (!l->is_array() || args.size() != l->size()) {
            refuse_line(std::nullopt, "\"launch\" must be an array of strings");
            return;
        }
        char cwd[4096] = {};
        if (!::getcwd(cwd, sizeof cwd)) {
            cwd[0] = '\0';
        }
        core_.handlers().second_launch(std::move(args), cwd);
    } else if (auto h = line.find("tray_host"); h != line.end()) {
        // {"tray_host": false}: no tray host shows the icon (from now on).
        if (!h->is_boolean()) {
            refuse_line(std::nullopt, "\"tray_host\" must be true or false");
            return;
        }
        tray_host_ = h->get<bool>();
    } else if (auto t = line.find("tray"); t != line.end()) {
        if (auto why = handle_tray(*t)) {
            refuse_line(std::nullopt, *why);
        }
    } else if (auto c = line.find("clipboard"); c != line.end()) {
        if (auto why = handle_clipboard(*c)) {
            refuse_line(std::nullopt, *why);
        }
    } else if (line.contains("navigate") || line.contains("new_window")) {
        if (auto why = handle_navigation(line)) {
            refuse_line(std::nullopt, *why);
        }
    } else if (line.contains("dialog")) {
        if (auto why = handle_dialog(line)) {
            refuse_line(std::nullopt, *why);
        }
    } else {
        refuse_line(std::nullopt, "unknown kind of line");
    }
}

std::optional<std::string> HeadlessShell::handle_invoke(const TrackedJson& doc) {
    const Json& line = doc.value;
    auto id = line.find("id");
    if (id == line.end()) {
        return "a call needs an \"id\"";
    }
    auto cmd = line.find("cmd");
    if (cmd == line.end() || !cmd->is_string()) {
        return "\"cmd\" must be a string";
    }
    // Tests may pose as another caller: {"from": {"window": "other", "local": false}}.
    bridge::Caller caller{"main", true};
    if (auto from = line.find("from"); from != line.end()) {
        if (!from->is_object()) {
            return "\"from\" must be an object";
        }
        if (auto w = from->find("window"); w != from->end()) {
            if (!w->is_string()) {
                return "\"from.window\" must be a string";
            }
            caller.window = w->get<std::string>();
        }
        if (auto l = from->find("local"); l != from->end()) {
            if (!l->is_boolean()) {
                return "\"from.local\" must be a boolean";
            }
            caller.local = l->get<bool>();
        }
    }
    bridge::Payload payload;
    if (auto raw = line.find("raw"); raw != line.end()) {
        bridge::RawBody body;
        auto bytes = raw->is_string() ? base64_decode(raw->get<std::string>()) : std::nullopt;
        if (!bytes) {
            return "\"raw\" must be Base64 text";
        }
        body.bytes = std::move(*bytes);
        if (auto headers = line.find("headers"); headers != line.end()) {
            if (!headers->is_object()) {
                return "\"headers\" must be an object of strings";
            }
            for (const auto& [name, value] : headers->items()) {
                if (!value.is_string()) {
                    return "\"headers\" must be an object of strings";
                }
                body.headers.emplace_back(name, value.get<std::string>());
            }
        }
        payload = std::move(body);
    } else if (line.contains("args")) {
        payload = doc.at("/args");
    } else {
        payload = TrackedJson{Json::object(), {}};
    }
    auto respond = [this, id = *id](bridge::Result result) {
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
    core_.handlers().invoke(caller, cmd->get<std::string>(), std::move(payload), respond);
    return std::nullopt;
}

void HeadlessShell::handle_window(std::string_view what) {
    if (!window_) {
        return;
    }
    const auto& window_event = core_.handlers().window_event;
    if (what == "minimize") {
        window_->minimized = true;
        window_event(WindowEvent::resized);
    } else if (what == "restore") {
        window_->minimized = false;
        window_event(WindowEvent::resized);
    } else if (what == "focus") {
        window_event(WindowEvent::focused);
    } else if (what == "close") {
        window_event(WindowEvent::close_requested);
    } else if (what == "fullscreen" || what == "unfullscreen") {
        window_->fullscreen = what == "fullscreen";
        window_event(WindowEvent::resized);
    }
}

// The web view is about to load a URL, or the page asks for a new window: the handlers decide,
// and the answer line tells whether the view would load it (a new window never opens).
std::optional<std::string> HeadlessShell::handle_navigation(const Json& line) {
    const bool navigate = line.contains("navigate");
    const Json& url = line[navigate ? "navigate" : "new_window"];
    if (!url.is_string()) {
        return navigate ? "\"navigate\" must be a string" : "\"new_window\" must be a string";
    }
    const auto& text = url.get_ref<const std::string&>();
    bool allowed = false;
    if (navigate) {
        allowed = core_.handlers().navigation(text);
    } else {
        core_.handlers().new_window(text);
    }
    write_line(Json{{"navigation", text}, {"allowed", allowed}});
    return std::nullopt;
}

std::optional<std::string> HeadlessShell::handle_dialog(const Json& line) {
    const Json& kind = line["dialog"];
    if (kind == "save") {
        // {"dialog":"save","answer":"/path" or null} or {"dialog":"save","lost":true}
        SaveChoice choice;
        if (auto lost = line.find("lost"); lost != line.end()) {
            if (lost->is_boolean() && lost->get<bool>()) {
                choice.lost = true;
            } else {
                return "\"lost\" must be true";
            }
        } else if (auto answer = line.find("answer"); answer != line.end()) {
            if (answer->is_string()) {
                choice.path = std::filesystem::path(answer->get<std::string>());
            } else if (!answer->is_null()) {
                return "\"answer\" must be a path or null";
            }
        } else {
            return "a save dialog line needs \"answer\" or \"lost\"";
        }
        if (!save_waiting_.empty()) {
            auto waiting = std::move(save_waiting_.front());
            save_waiting_.pop_front();
            if (!choice.lost) {
                waiting(std::move(choice.path));
            }
            return std::nullopt;
        }
        save_answers_.push_back(std::move(choice));
        return std::nullopt;
    }
    if (kind != "message") {
        return "unsupported dialog: " + kind.dump();
    }
    auto answer = line.find("answer");
    if (answer == line.end() || !answer->is_boolean()) {
        return "\"answer\" must be a boolean";
    }
    bool value = answer->get<bool>();
    if (!message_waiting_.empty()) {
        auto waiting = std::move(message_waiting_.front());
        message_waiting_.pop_front();
        waiting(value);
        return std::nullopt;
    }
    message_answers_.push_back(value);
    return std::nullopt;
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

// {"tray": {"button": "left"|"right"|"middle", "state": "pressed"|"released"}}
std::optional<std::string> HeadlessShell::handle_tray(const Json& click) {
    static constexpr std::pair<std::string_view, MouseButton> buttons[] = {
        {"left", MouseButton::left},
        {"right", MouseButton::right},
        {"middle", MouseButton::middle}};
    static constexpr std::pair<std::string_view, ButtonState> states[] = {
        {"pressed", ButtonState::pressed}, {"released", ButtonState::released}};
    auto button = click.is_object() ? click.find("button") : Json::const_iterator();
    auto state = click.is_object() ? click.find("state") : Json::const_iterator();
    if (!click.is_object() || button == click.end() || state == click.end()) {
        return "\"tray\" must be {\"button\": ..., \"state\": ...}";
    }
    TrayClick event;
    auto b = std::ranges::find(buttons, *button, [](const auto& p) { return Json(p.first); });
    auto st = std::ranges::find(states, *state, [](const auto& p) { return Json(p.first); });
    if (b == std::end(buttons) || st == std::end(states)) {
        return "unknown tray click: " + click.dump();
    }
    if (!tray_) {
        return "there is no tray icon";
    }
    event.button = b->second;
    event.state = st->second;
    core_.handlers().tray_click(event);
    return std::nullopt;
}

// {"clipboard": "text"} puts text on the clipboard; {"clipboard": null} something else.
std::optional<std::string> HeadlessShell::handle_clipboard(const Json& content) {
    if (content.is_null()) {
        clipboard_.reset();
    } else if (content.is_string()) {
        clipboard_ = content.get<std::string>();
    } else {
        return "\"clipboard\" must be a string or null";
    }
    return std::nullopt;
}

} // namespace parvel::shell
