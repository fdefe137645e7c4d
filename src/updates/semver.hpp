#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::updates {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-" and optional build
// metadata after "+", each a list of dot-separated identifiers.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;

    // Strict parsing: no leading zeros in numeric parts or numeric pre-release identifiers, no
    // empty identifiers, identifiers of [0-9A-Za-z-] only, no surrounding text. The error is a
    // short English description.
    [[nodiscard]] static std::expected<SemVer, std::string> parse(std::string_view text);

    // The canonical text; parse(text)->to_string() == text for every accepted text.
    [[nodiscard]] std::string to_string() const;

    // Full equality, build metadata included: two texts name the same release only when every
    // part matches.
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Precedence order: numbers, then a version with a pre-release below the same one without,
// then pre-release identifiers left to right (numeric ones numerically and below alphanumeric
// ones, which compare as ASCII; a shorter list below a longer one it begins). Build metadata
// takes no part, so two versions can be unequal yet of equal precedence.
[[nodiscard]] std::strong_ordering precedence(const SemVer& a, const SemVer& b);

// The text with every leading "v" removed ("v1.2.3" and "vv1.2.3" give "1.2.3").
[[nodiscard]] std::string_view strip_leading_v(std::string_view text);

} // namespace parvel::updates
