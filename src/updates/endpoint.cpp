#include "updates/endpoint.hpp"

#include <optional>

#include "core/ascii.hpp"

namespace parvel::updates {
namespace {

struct Braces {
    std::string_view open;
    std::string_view close;
};

constexpr Braces forms[] = {{"{{", "}}"}, {"%7B%7B", "%7D%7D"}};

// Percent-escapes compare without regard to the case of their hex digits.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii::to_lower(text[i]) != ascii::to_lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string substitute_placeholders(std::string_view url, std::string_view current_version,
                                    const Platform& platform) {
    const std::pair<std::string_view, std::string_view> values[] = {
        {"current_version", current_version},
        {"target", platform.target},
        {"arch", platform.arch},
        {"bundle_type", platform.bundle_type},
    };
    std::string out;
    out.reserve(url.size());
    std::size_t i = 0;
    while (i < url.size()) {
        std::optional<std::size_t> matched; // length of the placeholder at i
        std::string_view value;
        for (const auto& form : forms) {
            auto rest = url.substr(i);
            if (!starts_with_nocase(rest, form.open)) {
                continue;
            }
            for (const auto& [name, replacement] : values) {
                auto after = rest.substr(form.open.size());
                if (after.starts_with(name) &&
                    starts_with_nocase(after.substr(name.size()), form.close)) {
                    matched = form.open.size() + name.size() + form.close.size();
                    value = replacement;
                    break;
                }
            }
            if (matched) {
                break;
            }
        }
        if (matched) {
            out += value;
            i += *matched;
        } else {
            out += url[i++];
        }
    }
    return out;
}

} // namespace parvel::updates
