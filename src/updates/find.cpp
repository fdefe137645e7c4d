#include "updates/find.hpp"

#include "core/ascii.hpp"
#include "updates/endpoint.hpp"

namespace parvel::updates {
namespace {

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    return url.size() >= scheme.size() && ascii::to_lower(url.substr(0, scheme.size())) == scheme;
}

} // namespace

std::expected<std::optional<Update>, std::string>
find_update(const std::vector<std::string>& endpoints, const SemVer& current,
            const Platform& platform, const Fetch& fetch) {
    if (endpoints.empty()) {
        return std::unexpected(std::string(no_endpoints));
    }
    for (const auto& endpoint : endpoints) {
        if (!is_https(endpoint)) {
            return std::unexpected(std::string(insecure_endpoint));
        }
    }

    const std::string current_text = current.to_string();
    std::optional<std::string> remembered;
    std::optional<Release> found;
    for (const auto& endpoint : endpoints) {
        auto answer = fetch(substitute_placeholders(endpoint, current_text, platform));
        if (const auto* failure = std::get_if<FetchFailure>(&answer)) {
            remembered = failure->error;
            continue;
        }
        const auto& response = std::get<FetchResponse>(answer);
        if (response.status < 200 || response.status > 299) {
            continue;
        }
        if (response.status == 204) {
            return std::nullopt;
        }
        auto release = parse_release(response.body);
        if (!release) {
            remembered = std::move(release.error());
            continue;
        }
        found = std::move(*release);
        break;
    }
    if (!found) {
        return std::unexpected(remembered.value_or(std::string(no_valid_release)));
    }
    if (precedence(found->version, current) != std::strong_ordering::greater) {
        return std::nullopt;
    }
    auto entry = pick_entry(*found, platform);
    if (!entry) {
        return std::unexpected(std::move(entry.error()));
    }
    return Update{std::move(found->version), std::move(found->notes), std::move(*entry)};
}

Json offer_json(const Update& update) {
    Json offer = Json::object();
    offer["version"] = update.version.to_string();
    offer["notes"] = update.notes ? Json(*update.notes) : Json(nullptr);
    return offer;
}

} // namespace parvel::updates
