#include "notify/note.hpp"

#include "url/url.hpp"

namespace parvel::notify {

using bridge::ArgKind;
using bridge::ArgSpec;

ArgSpec note_arg() {
    return ArgSpec::compound("note", {ArgSpec::of("id", ArgKind::string),
                                      ArgSpec::of("title", ArgKind::string),
                                      ArgSpec::of("body", ArgKind::string).as_optional(),
                                      ArgSpec::of("path", ArgKind::string).as_optional(),
                                      ArgSpec::of("silent", ArgKind::boolean).as_optional()});
}

Note note_from_json(const Json& value) {
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto it = value.find(name);
        if (it == value.end() || it->is_null()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    auto silent = value.find("silent");
    return {.id = value.at("id").get<std::string>(),
            .title = value.at("title").get<std::string>(),
            .body = text("body"),
            .path = text("path"),
            .silent = silent != value.end() && silent->is_boolean() && silent->get<bool>()};
}

std::string launch_uri(const std::optional<std::string>& path) {
    return "parvel://notification?" +
           url::serialize_form_urlencoded({{"path", path.value_or("/")}});
}

std::string strip_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL are single bytes; C1 controls (U+0080-U+009F) are 0xC2 0x80-0x9F
        // in UTF-8.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            continue;
        }
        if (c == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string escape_xml(std::string_view raw) {
    const std::string text = strip_controls(raw);
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string toast_document(const Note& note) {
    std::string doc = R"(<toast activationType="protocol" launch=")";
    doc += escape_xml(launch_uri(note.path));
    doc += R"("><visual><binding template="ToastGeneric"><text>)";
    doc += escape_xml(note.title);
    doc += "</text>";
    if (note.body) {
        doc += "<text>";
        doc += escape_xml(*note.body);
        doc += "</text>";
    }
    doc += "</binding></visual>";
    if (note.silent) {
        doc += R"(<audio silent="true"/>)";
    }
    doc += "</toast>";
    return doc;
}

} // namespace parvel::notify
