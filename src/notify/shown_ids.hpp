#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::notify {

// The notifications a service knows by its own numbers: tag -> the service's id and the launch
// URI a click on it opens. Kept in a small JSON file so a later run replaces and dismisses what
// an earlier one showed:
//   {"server": "<who gave the ids>", "shown": {"<tag>": {"id": 7, "uri": "parvel://…"}, …}}
// The numbers mean something only to the service instance that gave them: once another one
// serves (a new login, a restarted daemon), they may belong to other programs' notifications.
// Not thread-safe.
class ShownIds {
public:
    // Entries kept at most; past it the oldest (lowest id of a service numbering upwards) goes.
    // Only a click or a dismiss of so old a notification is lost.
    static constexpr std::size_t max_entries = 256;

    struct Entry {
        std::uint32_t id = 0;
        std::string uri;
        bool operator==(const Entry&) const = default;
    };

    // Reads the file's text; what cannot be read as such (a damaged file, say) is skipped, so
    // the worst case is a notification shown anew instead of replaced.
    [[nodiscard]] static ShownIds parse(std::string_view text);
    [[nodiscard]] std::string serialize() const;

    [[nodiscard]] std::optional<Entry> find(std::string_view tag) const;
    // The launch URI of a service id, if it is one of ours.
    [[nodiscard]] std::optional<std::string> uri_of(std::uint32_t id) const;
    void put(std::string tag, Entry entry);
    // Each answers whether anything changed.
    bool erase_tag(std::string_view tag);
    bool erase_id(std::uint32_t id);

    // Binds the ids to the service instance now serving (empty: none is); the ids of another
    // instance are forgotten. Answers whether anything changed.
    bool bind(std::string_view server);
    [[nodiscard]] const std::string& server() const { return server_; }

    [[nodiscard]] const std::map<std::string, Entry, std::less<>>& entries() const {
        return entries_;
    }

private:
    std::string server_;
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace parvel::notify
