#include "updates/semver.hpp"

#include <algorithm>
#include <limits>

namespace parvel::updates {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return std::ranges::all_of(s, is_digit);
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view part, const char* what) {
    if (part.empty()) {
        return std::unexpected(std::string("empty ") + what + " version number");
    }
    if (!all_digits(part)) {
        return std::unexpected(std::string("invalid character in ") + what + " version number");
    }
    if (part.size() > 1 && part[0] == '0') {
        return std::unexpected(std::string("leading zero in ") + what + " version number");
    }
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : part) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) {
            return std::unexpected(std::string(what) + " version number is too large");
        }
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated identifiers; numeric ones may not have leading zeros where `numeric_rules`.
std::expected<std::vector<std::string>, std::string>
parse_identifiers(std::string_view text, bool numeric_rules, const char* what) {
    std::vector<std::string> out;
    for (;;) {
        auto dot = text.find('.');
        auto id = text.substr(0, dot);
        if (id.empty()) {
            return std::unexpected(std::string("empty identifier in ") + what);
        }
        if (!std::ranges::all_of(id, is_identifier_char)) {
            return std::unexpected(std::string("invalid character in ") + what);
        }
        if (numeric_rules && id.size() > 1 && id[0] == '0' && all_digits(id)) {
            return std::unexpected(std::string("leading zero in a numeric ") + what +
                                   " identifier");
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) {
            return out;
        }
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    bool a_num = all_digits(a);
    bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Without leading zeros the longer number is the greater one; no size limit applies.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num) {
        return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

} // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    if (text.empty()) {
        return std::unexpected("empty version");
    }
    std::string_view build;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        build = text.substr(plus + 1);
        text = text.substr(0, plus);
        if (build.empty()) {
            return std::unexpected("empty build metadata");
        }
    }
    std::string_view pre;
    bool has_pre = false;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
        has_pre = true;
    }
    SemVer v;
    const char* names[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if (i < 2 && dot == std::string_view::npos) {
            return std::unexpected(std::string("missing ") + names[i + 1] + " version number");
        }
        if (i == 2 && dot != std::string_view::npos) {
            return std::unexpected("more than three version numbers");
        }
        auto number = parse_number(text.substr(0, dot), names[i]);
        if (!number) {
            return std::unexpected(number.error());
        }
        *fields[i] = *number;
        if (dot != std::string_view::npos) {
            text.remove_prefix(dot + 1);
        }
    }
    if (has_pre) {
        auto ids = parse_identifiers(pre, true, "pre-release");
        if (!ids) {
            return std::unexpected(ids.error());
        }
        v.pre = std::move(*ids);
    }
    if (!build.empty()) {
        auto ids = parse_identifiers(build, false, "build metadata");
        if (!ids) {
            return std::unexpected(ids.error());
        }
        v.build = std::move(*ids);
    }
    return v;
}

std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) {
        out += (i == 0 ? "-" : ".") + pre[i];
    }
    for (std::size_t i = 0; i < build.size(); ++i) {
        out += (i == 0 ? "+" : ".") + build[i];
    }
    return out;
}

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) {
        return c;
    }
    if (auto c = a.minor <=> b.minor; c != 0) {
        return c;
    }
    if (auto c = a.patch <=> b.patch; c != 0) {
        return c;
    }
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    auto n = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) {
            return c;
        }
    }
    return a.pre.size() <=> b.pre.size();
}

std::string_view strip_leading_v(std::string_view text) {
    auto first = text.find_first_not_of('v');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

} // namespace parvel::updates
