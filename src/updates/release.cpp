#include "updates/release.hpp"

#include "core/json.hpp"
#include "updates/rfc3339.hpp"

namespace parvel::updates {
namespace {

using Unexpected = std::unexpected<std::string>;

std::string field_text(std::string_view name, std::string_view what) {
    return "the `" + std::string(name) + "` field of the updater response " + std::string(what);
}

// A member that may be absent or null; nullptr then.
const Json* optional_member(const Json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::expected<std::optional<std::string>, std::string> optional_string(const Json& object,
                                                                       const char* name) {
    const Json* value = optional_member(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        return Unexpected(field_text(name, "is not a string"));
    }
    return value->get<std::string>();
}

std::expected<Entry, std::string> parse_entry(const Json& object) {
    auto url = optional_string(object, "url");
    if (!url) {
        return Unexpected(url.error());
    }
    if (!*url) {
        return Unexpected(std::string(url_not_set));
    }
    auto signature = optional_string(object, "signature");
    if (!signature) {
        return Unexpected(signature.error());
    }
    if (!*signature) {
        return Unexpected(std::string(signature_not_set));
    }
    return Entry{std::move(**url), std::move(**signature)};
}

std::expected<SemVer, std::string> parse_version(const Json& doc) {
    const Json* version = optional_member(doc, "version");
    const Json* name = optional_member(doc, "name");
    if (version != nullptr && name != nullptr) {
        return Unexpected("the updater response sets both `version` and `name`");
    }
    const char* key = version != nullptr ? "version" : "name";
    const Json* value = version != nullptr ? version : name;
    if (value == nullptr) {
        return Unexpected("the `version` field was not set on the updater response");
    }
    if (!value->is_string()) {
        return Unexpected(field_text(key, "is not a string"));
    }
    const auto& text = value->get_ref<const std::string&>();
    auto parsed = SemVer::parse(strip_leading_v(text));
    if (!parsed) {
        return Unexpected(field_text(key, "is not a semantic version (") + parsed.error() +
                          "): " + Json(text).dump());
    }
    return parsed;
}

} // namespace

std::expected<Release, std::string> parse_release(std::string_view body) {
    auto tracked = parse_tracked(body);
    if (!tracked) {
        return Unexpected("the updater response is not valid JSON: " + tracked.error());
    }
    const Json& doc = tracked->value;
    if (!doc.is_object()) {
        return Unexpected("the updater response is not a JSON object");
    }
    if (!tracked->repeated.empty()) {
        return Unexpected("the updater response repeats a member");
    }

    Release release;
    auto version = parse_version(doc);
    if (!version) {
        return Unexpected(version.error());
    }
    release.version = std::move(*version);

    auto notes = optional_string(doc, "notes");
    if (!notes) {
        return Unexpected(notes.error());
    }
    release.notes = std::move(*notes);

    auto pub_date = optional_string(doc, "pub_date");
    if (!pub_date) {
        return Unexpected(pub_date.error());
    }
    if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
        return Unexpected(field_text("pub_date", "is not an RFC 3339 date-time: ") +
                          Json(**pub_date).dump());
    }
    release.pub_date = std::move(*pub_date);

    if (const Json* platforms = optional_member(doc, "platforms")) {
        if (!platforms->is_object()) {
            return Unexpected(field_text("platforms", "is not an object"));
        }
        release.platforms.emplace();
        for (const auto& [key, value] : platforms->items()) {
            if (!value.is_object()) {
                return Unexpected("the `platforms` entry " + Json(key).dump() +
                                  " of the updater response is not an object");
            }
            auto entry = parse_entry(value);
            if (!entry) {
                return Unexpected(entry.error());
            }
            release.platforms->emplace_back(key, std::move(*entry));
        }
    } else {
        auto entry = parse_entry(doc);
        if (!entry) {
            return Unexpected(entry.error());
        }
        release.direct = std::move(*entry);
    }
    return release;
}

std::expected<Entry, std::string> pick_entry(const Release& release, const Platform& platform) {
    if (!release.platforms) {
        return release.direct;
    }
    const std::string short_key = platform.target + "-" + platform.arch;
    const std::string keys[] = {short_key + "-" + platform.bundle_type, short_key};
    for (const auto& key : keys) {
        for (const auto& [name, entry] : *release.platforms) {
            if (name == key) {
                return entry;
            }
        }
    }
    return Unexpected("none of the platforms `" + keys[0] + "`, `" + keys[1] +
                      "` was found in the `platforms` object of the updater response");
}

} // namespace parvel::updates
