#include "notify/shown_ids.hpp"

#include <algorithm>
#include <limits>

#include "core/json.hpp"

namespace parvel::notify {

ShownIds ShownIds::parse(std::string_view text) {
    ShownIds out;
    // The strict reader: anything but white space after the record (a NUL, say) spoils it.
    auto parsed = parse_tracked(text);
    if (!parsed || !parsed->value.is_object()) {
        return out;
    }
    const Json& doc = parsed->value;
    auto server = doc.find("server");
    auto shown = doc.find("shown");
    if (server == doc.end() || !server->is_string() || shown == doc.end() || !shown->is_object()) {
        return out;
    }
    out.server_ = server->get<std::string>();
    for (auto& [tag, value] : shown->items()) {
        if (!value.is_object()) {
            continue;
        }
        auto id = value.find("id");
        auto uri = value.find("uri");
        if (id == value.end() || !id->is_number_unsigned() || uri == value.end() ||
            !uri->is_string()) {
            continue;
        }
        auto n = id->get<std::uint64_t>();
        if (n == 0 || n > std::numeric_limits<std::uint32_t>::max()) {
            continue;
        }
        out.entries_[tag] = {static_cast<std::uint32_t>(n), uri->get<std::string>()};
    }
    return out;
}

std::string ShownIds::serialize() const {
    Json shown = Json::object();
    for (const auto& [tag, entry] : entries_) {
        shown[tag] = {{"id", entry.id}, {"uri", entry.uri}};
    }
    return Json{{"server", server_}, {"shown", std::move(shown)}}.dump();
}

bool ShownIds::bind(std::string_view server) {
    if (server == server_) {
        return false;
    }
    server_ = server;
    entries_.clear();
    return true;
}

std::optional<ShownIds::Entry> ShownIds::find(std::string_view tag) const {
    auto it = entries_.find(tag);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> ShownIds::uri_of(std::uint32_t id) const {
    for (const auto& [tag, entry] : entries_) {
        if (entry.id == id) {
            return entry.uri;
        }
    }
    return std::nullopt;
}

void ShownIds::put(std::string tag, Entry entry) {
    // A service may hand out an id again once its notification is gone: one tag per id.
    erase_id(entry.id);
    entries_[std::move(tag)] = std::move(entry);
    if (entries_.size() > max_entries) {
        entries_.erase(
            std::ranges::min_element(entries_, {}, [](const auto& e) { return e.second.id; }));
    }
}

bool ShownIds::erase_tag(std::string_view tag) {
    auto it = entries_.find(tag);
    if (it == entries_.end()) {
        return false;
    }
    entries_.erase(it);
    return true;
}

bool ShownIds::erase_id(std::uint32_t id) {
    return std::erase_if(entries_, [id](const auto& e) { return e.second.id == id; }) > 0;
}

} // namespace parvel::notify
