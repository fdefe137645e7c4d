#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updates/platform.hpp"
#include "updates/semver.hpp"

namespace parvel::updates {

// Where an installer is downloaded from and the base64 text of its signature file.
struct Entry {
    std::string url;
    std::string signature;
};

// A release description as an update endpoint answers it.
struct Release {
    SemVer version;                      // "version" (or "name"), leading "v" characters removed
    std::optional<std::string> notes;    // "notes"
    std::optional<std::string> pub_date; // "pub_date", an RFC 3339 date-time
    // "platforms": platform key → entry, in the order written. When absent, `direct` holds the
    // description's own "url" and "signature".
    std::optional<std::vector<std::pair<std::string, Entry>>> platforms;
    Entry direct;
};

inline constexpr std::string_view url_not_set =
    "the `url` field was not set on the updater response";
inline constexpr std::string_view signature_not_set =
    "the `signature` field was not set on the updater response";

// Parses an endpoint's answer. Any fault refuses the whole description with one English text:
// not a JSON object, a repeated member, a version that is missing, not a string or not a
// semantic version, "notes" or "pub_date" of the wrong kind, a "pub_date" that is not RFC 3339,
// "platforms" that is not an object of {"url", "signature"} objects, or, without "platforms", a
// missing "url" or "signature". Optional members may be null.
[[nodiscard]] std::expected<Release, std::string> parse_release(std::string_view body);

// The entry for this platform: "<target>-<arch>-<bundle_type>", else "<target>-<arch>", else a
// text naming both keys. A description without "platforms" gives its own url and signature.
[[nodiscard]] std::expected<Entry, std::string> pick_entry(const Release& release,
                                                           const Platform& platform);

} // namespace parvel::updates
