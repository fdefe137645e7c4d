#include "core/json.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace parvel {

std::string json_pointer_token(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);
// Objects with more members than this find repeated names through a hash index.
constexpr std::size_t index_from = 16;

using Members = Json::object_t::Container;

Members& members_of(Json& object) {
    return static_cast<Members&>(object.get_ref<Json::object_t&>());
}

// Builds the document like nlohmann's own DOM builder while tracking member names per object.
// Members are appended to the object's storage directly: the ordered map's own insertion looks
// the name up by a linear search, which makes wide objects quadratic.
class TrackingBuilder : public nlohmann::json_sax<Json> {
public:
    explicit TrackingBuilder(TrackedJson& out) : out_(out) { stack_.reserve(max_json_depth); }

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        Frame& f = stack_.back();
        f.slot = find_member(f, k);
        if (f.slot != none) {
            out_.repeated.mark(step_of(stack_.size() - 1));
        }
        f.key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        // nlohmann's text starts with "[json.exception.parse_error.101] parse error at ...".
        if (auto p = error_.find("] "); p != std::string::npos) {
            error_.erase(0, p + 2);
        }
        return false;
    }

    [[nodiscard]] const std::string& error() const { return error_; }

private:
    struct Frame {
        Json* value;
        std::size_t position;    // index of this container inside its parent
        std::size_t step = none; // this container's step in the record, once it needs one
        std::size_t slot = none; // objects: the member a repeated name replaces
        std::string key;         // objects: the name of the member whose value comes next
        std::unordered_map<std::string, std::size_t> index; // objects: name -> member position
    };

    static std::size_t find_member(Frame& f, const std::string& name) {
        Members& members = members_of(*f.value);
        if (f.index.empty() && members.size() >= index_from) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                f.index.emplace(members[i].first, i);
            }
        }
        if (!f.index.empty()) {
            auto it = f.index.find(name);
            return it == f.index.end() ? none : it->second;
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].first == name) {
                return i;
            }
        }
        return none;
    }

    // The record's step for the container at stack level `level`, made on first need.
    std::size_t step_of(std::size_t level) {
        Frame& f = stack_[level];
        if (f.step != none) {
            return f.step;
        }
        if (level == 0) {
            f.step = out_.repeated.root();
            return f.step;
        }
        std::size_t parent_step = step_of(level - 1);
        const Json& parent = *stack_[level - 1].value;
        std::string token =
            parent.is_array()
                ? std::to_string(f.position)
                : json_pointer_token(members_of(*stack_[level - 1].value)[f.position].first);
        f.step = out_.repeated.add_step(parent_step, std::move(token));
        return f.step;
    }

    // Places a value at the current position; answers its address and index in the parent.
    std::pair<Json*, std::size_t> place(Json&& v) {
        if (stack_.empty()) {
            out_.value = std::move(v);
            return {&out_.value, none};
        }
        Frame& f = stack_.back();
        if (f.value->is_array()) {
            f.value->push_back(std::move(v));
            return {&f.value->back(), f.value->size() - 1};
        }
        Members& members = members_of(*f.value);
        if (f.slot != none) {
            members[f.slot].second = std::move(v);
            return {&members[f.slot].second, f.slot};
        }
        members.emplace_back(std::move(f.key), std::move(v));
        if (!f.index.empty()) {
            f.index.emplace(members.back().first, members.size() - 1);
        }
        return {&members.back().second, members.size() - 1};
    }

    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(Json&& v) {
        if (stack_.size() >= max_json_depth) {
            error_ = "nested deeper than " + std::to_string(max_json_depth) + " levels";
            return false;
        }
        auto [at, position] = place(std::move(v));
        stack_.push_back(Frame{at, position});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    TrackedJson& out_;
    std::vector<Frame> stack_;
    std::string error_;
};

// The escaped reference tokens of a JSON pointer; nullopt when it is not one.
std::optional<std::vector<std::string_view>> split_pointer(std::string_view pointer) {
    std::vector<std::string_view> tokens;
    if (pointer.empty()) {
        return tokens;
    }
    if (pointer.front() != '/') {
        return std::nullopt;
    }
    pointer.remove_prefix(1);
    for (;;) {
        auto slash = pointer.find('/');
        tokens.push_back(pointer.substr(0, slash));
        if (slash == std::string_view::npos) {
            return tokens;
        }
        pointer.remove_prefix(slash + 1);
    }
}

} // namespace

std::size_t RepeatedMembers::root() {
    if (nodes_.empty()) {
        nodes_.emplace_back();
    }
    return 0;
}

std::size_t RepeatedMembers::add_step(std::size_t parent, std::string token) {
    nodes_.push_back(Node{std::move(token), {}, false});
    nodes_[parent].children.push_back(nodes_.size() - 1);
    return nodes_.size() - 1;
}

std::vector<std::size_t> RepeatedMembers::find(std::string_view pointer) const {
    auto tokens = split_pointer(pointer);
    if (nodes_.empty() || !tokens) {
        return {};
    }
    std::vector<std::size_t> here{0};
    for (std::string_view token : *tokens) {
        std::vector<std::size_t> next;
        for (std::size_t n : here) {
            for (std::size_t c : nodes_[n].children) {
                if (nodes_[c].token == token) {
                    next.push_back(c);
                }
            }
        }
        here = std::move(next);
    }
    return here;
}

bool RepeatedMembers::at(std::string_view pointer) const {
    return std::ranges::any_of(find(pointer), [&](std::size_t n) { return nodes_[n].repeats; });
}

bool RepeatedMembers::within(std::string_view pointer) const {
    // A step exists only on the way to an object that repeated a member.
    return !find(pointer).empty();
}

void RepeatedMembers::copy_from(const RepeatedMembers& other, std::size_t from, std::size_t to) {
    nodes_[to].repeats = nodes_[to].repeats || other.nodes_[from].repeats;
    for (std::size_t c : other.nodes_[from].children) {
        copy_from(other, c, add_step(to, other.nodes_[c].token));
    }
}

RepeatedMembers RepeatedMembers::below(std::string_view pointer) const {
    RepeatedMembers out;
    for (std::size_t n : find(pointer)) {
        out.copy_from(*this, n, out.root());
    }
    return out;
}

std::vector<std::string> RepeatedMembers::pointers() const {
    std::vector<std::string> out;
    if (nodes_.empty()) {
        return out;
    }
    // Depth first, children in document order.
    std::vector<std::pair<std::size_t, std::string>> todo{{0, ""}};
    while (!todo.empty()) {
        auto [n, path] = std::move(todo.back());
        todo.pop_back();
        if (nodes_[n].repeats) {
            out.push_back(path);
        }
        const auto& children = nodes_[n].children;
        for (auto c = children.rbegin(); c != children.rend(); ++c) {
            todo.emplace_back(*c, path + "/" + nodes_[*c].token);
        }
    }
    return out;
}

TrackedJson TrackedJson::at(std::string_view pointer) const {
    TrackedJson sub;
    sub.value = value.at(Json::json_pointer(std::string(pointer)));
    sub.repeated = repeated.below(pointer);
    return sub;
}

std::expected<TrackedJson, std::string> parse_tracked(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("unexpected byte-order mark");
    }
    // nlohmann/json 3.11's lexer reads a NUL byte as the end of the input, so a document
    // followed by a NUL and anything at all would pass. JSON allows no NUL outside an escape,
    // so one anywhere refuses the text.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected("unexpected NUL byte at offset " + std::to_string(nul));
    }
    TrackedJson out;
    TrackingBuilder builder(out);
    if (!Json::sax_parse(text, &builder, Json::input_format_t::json, true, false)) {
        return std::unexpected(builder.error().empty() ? "invalid JSON" : builder.error());
    }
    return out;
}

std::string describe_json(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.dump();
    default:
        return "binary data";
    }
}

} // namespace parvel
