#include "shell/headless/host_lines.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/headless/stdio_lines.hpp"

namespace parvel::shell {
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

struct WindowLine {
    std::string_view name;
    HeadlessShell::WindowInput input;
};
constexpr WindowLine window_inputs[] = {
    {"close", HeadlessShell::WindowInput::close},
    {"minimize", HeadlessShell::WindowInput::minimize},
    {"restore", HeadlessShell::WindowInput::restore},
    {"focus", HeadlessShell::WindowInput::focus},
    {"fullscreen", HeadlessShell::WindowInput::fullscreen},
    {"unfullscreen", HeadlessShell::WindowInput::unfullscreen},
};

// The answer to a refused line: {"id":…,"err":…} when it carries an id, else {"error":…}.
void refuse(HeadlessShell& shell, const std::optional<Json>& id, const std::string& why) {
    Json out = Json::object();
    if (id) {
        out["id"] = *id;
        out["err"] = why;
    } else {
        out["error"] = why;
    }
    shell.write_line(out);
}

// Each answers why the line is refused, or nothing once it is acted on.
std::optional<std::string> handle_invoke(HeadlessShell& shell, const TrackedJson& doc) {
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
    shell.invoke(*id, std::move(caller), cmd->get<std::string>(), std::move(payload));
    return std::nullopt;
}

// The web view is about to load a URL, or the page asks for a new window: the handlers decide,
// and the answer line tells whether the view would load it (a new window never opens).
std::optional<std::string> handle_navigation(HeadlessShell& shell, const Json& line) {
    const bool navigate = line.contains("navigate");
    const Json& url = line[navigate ? "navigate" : "new_window"];
    if (!url.is_string()) {
        return navigate ? "\"navigate\" must be a string" : "\"new_window\" must be a string";
    }
    const auto& text = url.get_ref<const std::string&>();
    bool allowed = false;
    if (navigate) {
        allowed = shell.navigate(text);
    } else {
        shell.ask_new_window(text);
    }
    shell.write_line(Json{{"navigation", text}, {"allowed", allowed}});
    return std::nullopt;
}

std::optional<std::string> handle_dialog(HeadlessShell& shell, const Json& line) {
    const Json& kind = line["dialog"];
    if (kind == "save") {
        // {"dialog":"save","answer":"/path" or null} or {"dialog":"save","lost":true}
        HeadlessShell::SaveChoice choice;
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
        shell.answer_save_dialog(std::move(choice));
        return std::nullopt;
    }
    if (kind != "message") {
        return "unsupported dialog: " + kind.dump();
    }
    auto answer = line.find("answer");
    if (answer == line.end() || !answer->is_boolean()) {
        return "\"answer\" must be a boolean";
    }
    shell.answer_message_dialog(answer->get<bool>());
    return std::nullopt;
}

// {"tray": {"button": "left"|"right"|"middle", "state": "pressed"|"released"}}
std::optional<std::string> handle_tray(HeadlessShell& shell, const Json& click) {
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
    event.button = b->second;
    event.state = st->second;
    if (auto clicked = shell.click_tray(event); !clicked) {
        return clicked.error();
    }
    return std::nullopt;
}

// {"clipboard": "text"} puts text on the clipboard; {"clipboard": null} something else.
std::optional<std::string> handle_clipboard(HeadlessShell& shell, const Json& content) {
    if (content.is_null()) {
        shell.set_clipboard(std::nullopt);
    } else if (content.is_string()) {
        shell.set_clipboard(content.get<std::string>());
    } else {
        return "\"clipboard\" must be a string or null";
    }
    return std::nullopt;
}

} // namespace

void refuse_long_host_line(HeadlessShell& shell, const std::string& head) {
    refuse(shell, find_id(head),
           "the line is longer than " + std::to_string(max_line_bytes) + " bytes");
}

void handle_host_line(HeadlessShell& shell, const std::string& text) {
    auto doc = parse_tracked(text);
    if (!doc) {
        refuse(shell, find_id(text), "the line is not JSON: " + doc.error());
        return;
    }
    if (!doc->value.is_object()) {
        refuse(shell, std::nullopt, "the line is not a JSON object");
        return;
    }
    const Json& line = doc->value;
    if (line.contains("id") || line.contains("cmd")) {
        if (auto why = handle_invoke(shell, *doc)) {
            auto id = line.find("id");
            refuse(shell, id == line.end() ? std::nullopt : std::optional<Json>(*id), *why);
        }
    } else if (auto p = line.find("page"); p != line.end()) {
        if (*p != "load") {
            refuse(shell, std::nullopt, "\"page\" must be \"load\"");
            return;
        }
        shell.load_page();
    } else if (auto m = line.find("menu"); m != line.end()) {
        if (!m->is_string()) {
            refuse(shell, std::nullopt, "\"menu\" must be a string");
            return;
        }
        shell.choose_menu_item(m->get_ref<const std::string&>());
    } else if (auto w = line.find("window"); w != line.end()) {
        auto event = w->is_string()
                         ? std::ranges::find(window_inputs, w->get_ref<const std::string&>(),
                                             &WindowLine::name)
                         : std::end(window_inputs);
        if (event == std::end(window_inputs)) {
            refuse(shell, std::nullopt, "unknown window event: " + w->dump());
            return;
        }
        shell.window_input(event->input);
    } else if (auto l = line.find("launch"); l != line.end()) {
        std::vector<std::string> args;
        for (const auto& a : l->is_array() ? *l : Json::array()) {
            if (!a.is_string()) {
                break;
            }
            args.push_back(a.get<std::string>());
        }
        if (!l->is_array() || args.size() != l->size()) {
            refuse(shell, std::nullopt, "\"launch\" must be an array of strings");
            return;
        }
        shell.launch(std::move(args));
    } else if (auto h = line.find("tray_host"); h != line.end()) {
        // {"tray_host": false}: no tray host shows the icon (from now on).
        if (!h->is_boolean()) {
            refuse(shell, std::nullopt, "\"tray_host\" must be true or false");
            return;
        }
        shell.set_tray_host(h->get<bool>());
    } else if (auto t = line.find("tray"); t != line.end()) {
        if (auto why = handle_tray(shell, *t)) {
            refuse(shell, std::nullopt, *why);
        }
    } else if (auto c = line.find("clipboard"); c != line.end()) {
        if (auto why = handle_clipboard(shell, *c)) {
            refuse(shell, std::nullopt, *why);
        }
    } else if (line.contains("navigate") || line.contains("new_window")) {
        if (auto why = handle_navigation(shell, line)) {
            refuse(shell, std::nullopt, *why);
        }
    } else if (line.contains("dialog")) {
        if (auto why = handle_dialog(shell, line)) {
            refuse(shell, std::nullopt, *why);
        }
    } else {
        refuse(shell, std::nullopt, "unknown kind of line");
    }
}

} // namespace parvel::shell
