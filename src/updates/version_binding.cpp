#include "updates/version_binding.hpp"

#include "updates/semver.hpp"

namespace parvel::updates {

namespace {

constexpr std::string_view field_prefix = "version:";

std::string_view without_v(std::string_view s) {
    while (s.starts_with('v')) {
        s.remove_prefix(1);
    }
    return s;
}

} // namespace

std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
    while (true) {
        const auto tab = trusted_comment.find('\t');
        const auto field = trusted_comment.substr(0, tab);
        if (field.starts_with(field_prefix)) {
            return without_v(field.substr(field_prefix.size()));
        }
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        trusted_comment.remove_prefix(tab + 1);
    }
}

// Both texts parse: major, minor, patch, pre-release and build must all match. Otherwise the
// texts themselves must.
bool same_version(std::string_view signed_text, std::string_view offered) {
    const auto a = SemVer::parse(signed_text);
    const auto b = SemVer::parse(offered);
    if (a && b) {
        return *a == *b;
    }
    return signed_text == offered;
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view offered) {
    const auto signed_text = signed_version(trusted_comment);
    if (!signed_text || same_version(*signed_text, offered)) {
        return {};
    }
    return std::unexpected("the signature is for version " + std::string(*signed_text) +
                           ", not the offered version " + std::string(offered));
}

} // namespace parvel::updates
