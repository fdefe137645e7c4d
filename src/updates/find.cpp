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

std::expected<EndpointSearch, std::string>
EndpointSearch::begin(const std::vector<std::string>& endpoints, const SemVer& current,
                      const Platform& platform) {
    if (endpoints.empty()) {
        return std::unexpected(std::string(no_endpoints));
    }
    const std::string current_text = current.to_string();
    std::vector<std::string> urls;
    for (const auto& endpoint : endpoints) {
        if (!is_https(endpoint)) {
            return std::unexpected(std::string(insecure_endpoint));
        }
        urls.push_back(substitute_placeholders(endpoint, current_text, platform));
    }
    return EndpointSearch(std::move(urls), current, platform);
}

EndpointSearch::EndpointSearch(std::vector<std::string> urls, SemVer current, Platform platform)
    : urls_(std::move(urls)), current_(std::move(current)), platform_(std::move(platform)) {}

const std::string* EndpointSearch::next() const {
    return outcome_ || at_ >= urls_.size() ? nullptr : &urls_[at_];
}

void EndpointSearch::take(const FetchAnswer& answer) {
    if (!next()) {
        return;
    }
    ++at_;
    if (const auto* failure = std::get_if<FetchFailure>(&answer)) {
        remembered_ = failure->error;
        return;
    }
    const auto& response = std::get<FetchResponse>(answer);
    if (response.status < 200 || response.status > 299) {
        return;
    }
    if (response.status == 204) {
        outcome_ = Found(std::nullopt); // no update
        return;
    }
    auto release = parse_release(response.body);
    if (!release) {
        remembered_ = std::move(release.error());
        return;
    }
    if (precedence(release->version, current_) != std::strong_ordering::greater) {
        outcome_ = Found(std::nullopt); // no update
        return;
    }
    auto entry = pick_entry(*release, platform_);
    if (!entry) {
        outcome_ = std::unexpected(std::move(entry.error()));
        return;
    }
    outcome_ = Update{std::move(release->version), std::move(release->notes), std::move(*entry)};
}

Found EndpointSearch::outcome() const {
    if (outcome_) {
        return *outcome_;
    }
    return std::unexpected(remembered_.value_or(std::string(no_valid_release)));
}

Found find_update(const std::vector<std::string>& endpoints, const SemVer& current,
                  const Platform& platform, const Fetch& fetch) {
    auto search = EndpointSearch::begin(endpoints, current, platform);
    if (!search) {
        return std::unexpected(std::move(search.error()));
    }
    while (const std::string* url = search->next()) {
        search->take(fetch(*url));
    }
    return search->outcome();
}

Json offer_json(const Update& update) {
    Json offer = Json::object();
    offer["version"] = update.version.to_string();
    offer["notes"] = update.notes ? Json(*update.notes) : Json(nullptr);
    return offer;
}

} // namespace parvel::updates
