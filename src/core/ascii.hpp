#pragma once

#include <string>
#include <string_view>

// ASCII character classes and case rules, as protocols and file formats define them: independent
// of the C locale, and never true for a byte of a multi-byte UTF-8 sequence.
namespace parvel::ascii {

[[nodiscard]] constexpr bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
[[nodiscard]] constexpr bool is_alpha(char c) {
    return is_upper(c) || (c >= 'a' && c <= 'z');
}
[[nodiscard]] constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit of either case; -1 for any other character.
[[nodiscard]] constexpr int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
[[nodiscard]] constexpr bool is_hex_digit(char c) {
    return hex_value(c) >= 0;
}

[[nodiscard]] constexpr char to_lower(char c) {
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = to_lower(c);
    }
    return out;
}

// Equal when ASCII letters are folded to one case; other bytes must match exactly.
[[nodiscard]] constexpr bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) {
            return false;
        }
    }
    return true;
}
[[nodiscard]] constexpr bool istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// A byte a header value may hold: visible ASCII, the space or a tab.
[[nodiscard]] constexpr bool is_visible_or_tab(char c) {
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
}
[[nodiscard]] constexpr bool all_visible_or_tab(std::string_view text) {
    for (char c : text) {
        if (!is_visible_or_tab(c)) {
            return false;
        }
    }
    return true;
}

// A character of an HTTP token (RFC 9110 tchar): a letter, a digit or one of !#$%&'*+-.^_`|~.
[[nodiscard]] constexpr bool is_token_char(char c) {
    return is_alpha(c) || is_digit(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
// A method or header name: one or more token characters.
[[nodiscard]] constexpr bool is_token(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_token_char(c)) {
            return false;
        }
    }
    return true;
}

} // namespace parvel::ascii
