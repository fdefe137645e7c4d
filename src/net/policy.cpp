#include "net/policy.hpp"

#include <cstdint>
#include <vector>

namespace parvel::net {
namespace {

struct SchemeEntry {
    std::string_view scheme;
    std::string_view key_scheme;
    std::uint16_t default_port;
};

constexpr SchemeEntry scheme_table[] = {
    {"http", "http", 80},
    {"ws", "http", 80},
    {"https", "https", 443},
    {"wss", "https", 443},
};

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point at s[i] and its length; malformed bytes count as one non-space unit.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    length = 1;
    if (b0 < 0x80) {
        return b0;
    }
    std::size_t n = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        c = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        c = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        c = b0 & 0x07u;
    } else {
        return 0xFFFD;
    }
    if (i + n > s.size()) {
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3Fu);
    }
    length = n;
    return c;
}

std::vector<std::string_view> split_white_space(std::string_view list) {
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < list.size();) {
        std::size_t length = 1;
        const char32_t c = code_point_at(list, i, length);
        if (is_white_space(c)) {
            if (in_word) {
                words.push_back(list.substr(word_start, i - word_start));
            }
            in_word = false;
        } else if (!in_word) {
            word_start = i;
            in_word = true;
        }
        i += length;
    }
    if (in_word) {
        words.push_back(list.substr(word_start));
    }
    return words;
}

} // namespace

std::optional<std::string> origin_key(const url::Url& u) {
    for (const auto& entry : scheme_table) {
        if (u.scheme() != entry.scheme) {
            continue;
        }
        const auto host = u.host_text();
        if (!host) {
            return std::nullopt;
        }
        const std::uint16_t port = u.port().value_or(entry.default_port);
        std::string key(entry.key_scheme);
        key += "://";
        key += *host;
        key += ':';
        key += std::to_string(port);
        return key;
    }
    return std::nullopt;
}

bool is_listed(std::string_view list, const url::Url& u) {
    const auto target = origin_key(u);
    if (!target) {
        return false;
    }
    for (const auto word : split_white_space(list)) {
        const auto parsed = url::parse(word);
        if (!parsed) {
            continue;
        }
        if (origin_key(*parsed) == target) {
            return true;
        }
    }
    return false;
}

std::expected<url::Url, std::string> check_api_url(std::string_view text,
                                                   std::string_view api_origins) {
    auto parsed = url::parse(text);
    if (!parsed) {
        return std::unexpected("invalid url: " + parsed.error());
    }
    if (is_listed(api_origins, *parsed)) {
        return std::move(*parsed);
    }
    const auto host = parsed->host_text();
    return std::unexpected("blocked: " + std::string(host ? *host : "?") +
                           " is not an Parvel host");
}

std::optional<std::string> redirect_policy(const url::Url& next, std::span<const url::Url> previous,
                                           std::string_view api_origins) {
    // The count comes first: a sixth redirect fails for its number wherever it points.
    if (previous.size() > MAX_REDIRECTS) {
        return "too many redirects";
    }
    if (is_listed(api_origins, next)) {
        return std::nullopt;
    }
    return "redirect to a host outside of the app";
}

} // namespace parvel::net
