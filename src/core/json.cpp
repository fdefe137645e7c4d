#include "core/json.hpp"

namespace parvel {
namespace {} // namespace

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

// Builds the document like nlohmann's own DOM builder while tracking member names per object.
class TrackingBuilder : public nlohmann::json_sax<Json> {
public:
    explicit TrackingBuilder(TrackedJson& out) : out_(out) {}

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
        if (f.value->contains(k)) {
            if (!f.repeated_noted) {
                out_.repeated.push_back(f.pointer);
                f.repeated_noted = true;
            }
            f.value->erase(k); // the last value wins, at the last position
        }
        f.pending_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        // nlohmann's text starts with "[json.exception.parse_error.101] parse error at ...".
        if (auto p = error_.find("] "); p != std::string::npos) {
            error_.erase(0, p + 2);
        }
        (void)position;
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Frame {
        Json* value;
        std::string pointer;
        std::string pending_key;
        bool repeated_noted = false;
    };

    // Places a value at the current position and returns its address inside the tree.
    Json* place(Json&& v, std::string& pointer) {
        if (stack_.empty()) {
            out_.value = std::move(v);
            pointer.clear();
            return &out_.value;
        }
        Frame& f = stack_.back();
        if (f.value->is_array()) {
            pointer = f.pointer + "/" + std::to_string(f.value->size());
            f.value->push_back(std::move(v));
            return &f.value->back();
        }
        pointer = f.pointer + "/" + json_pointer_token(f.pending_key);
        auto [it, inserted] = f.value->emplace(f.pending_key, std::move(v));
        (void)inserted;
        return &it.value();
    }

    bool put(Json&& v) {
        std::string ignored;
        place(std::move(v), ignored);
        return true;
    }
    bool open(Json&& v) {
        std::string pointer;
        Json* at = place(std::move(v), pointer);
        stack_.push_back(Frame{at, std::move(pointer), {}, false});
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

bool pointer_within(std::string_view pointer, std::string_view prefix) {
    return pointer.substr(0, prefix.size()) == prefix &&
           (pointer.size() == prefix.size() || pointer[prefix.size()] == '/');
}

} // namespace

bool TrackedJson::repeats_within(std::string_view pointer) const {
    for (const auto& r : repeated) {
        if (pointer_within(r, pointer)) {
            return true;
        }
    }
    return false;
}

TrackedJson TrackedJson::at(std::string_view pointer) const {
    TrackedJson sub;
    sub.value = value.at(Json::json_pointer(std::string(pointer)));
    for (const auto& r : repeated) {
        if (pointer_within(r, pointer)) {
            sub.repeated.push_back(r.substr(pointer.size()));
        }
    }
    return sub;
}

std::expected<TrackedJson, std::string> parse_tracked(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("unexpected byte-order mark");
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
