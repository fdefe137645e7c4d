#include "updates/version_binding.hpp"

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

// Two versions are the same when major, minor, patch, pre-release and build all match. Valid
// semantic versions allow no leading zeros and no other spellings of a number, so for them that
// is equality of the text; any other text is compared as text too. Once the semantic-version
// type lands this compares parsed versions where both parse.
bool same_version(std::string_view signed_text, std::string_view offered) {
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
