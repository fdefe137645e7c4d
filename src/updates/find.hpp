#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "updates/platform.hpp"
#include "updates/release.hpp"
#include "updates/semver.hpp"

namespace parvel::updates {

// What one GET of an endpoint gave: the transport's failure text, or a status and body.
struct FetchFailure {
    std::string error;
};
struct FetchResponse {
    int status = 0;
    std::string body;
};
using FetchAnswer = std::variant<FetchFailure, FetchResponse>;
// Sends one GET (Accept "application/json") to an endpoint URL whose placeholders are filled in.
using Fetch = std::function<FetchAnswer(const std::string& url)>;

// A newer release offered for this platform.
struct Update {
    SemVer version;
    std::optional<std::string> notes;
    Entry entry;
};

inline constexpr std::string_view no_valid_release =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view no_endpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view insecure_endpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

using Found = std::expected<std::optional<Update>, std::string>;

// The search over the endpoints, one answer at a time, for a caller that fetches however it
// likes. Endpoints are asked in order. A transport failure or an unparsable description is
// remembered and the next endpoint tried; a status outside 200–299 tries the next one; 204 stops
// with no update; the first description that parses stops the search. When none gave a
// description the last remembered error (or `no_valid_release`) fails the search. The
// description offers an update only when its version is above `current`; its entry for
// `platform` is then picked.
class EndpointSearch {
public:
    // Every endpoint must be https, and there must be one; checked before anything is fetched.
    [[nodiscard]] static std::expected<EndpointSearch, std::string>
    begin(const std::vector<std::string>& endpoints, const SemVer& current,
          const Platform& platform);

    // The URL to fetch next (placeholders filled in); null once the search has ended.
    [[nodiscard]] const std::string* next() const;
    // The answer of the URL next() gave.
    void take(const FetchAnswer& answer);
    // The outcome, once next() is null.
    [[nodiscard]] Found outcome() const;

private:
    EndpointSearch(std::vector<std::string> urls, SemVer current, Platform platform);

    std::vector<std::string> urls_;
    std::size_t at_ = 0;
    SemVer current_;
    Platform platform_;
    std::optional<std::string> remembered_;
    std::optional<Found> outcome_;
};

// The whole search with a fetch that answers at once.
[[nodiscard]] Found find_update(const std::vector<std::string>& endpoints, const SemVer& current,
                                const Platform& platform, const Fetch& fetch);

// The answer of `update_check` for an update: {"version": "1.2.3", "notes": text or null}.
[[nodiscard]] Json offer_json(const Update& update);

} // namespace parvel::updates
