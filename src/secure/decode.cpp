#include "secure/decode.hpp"

#include <cstddef>

namespace parvel::secure {

namespace {

// What a lead byte needs after it: the count of continuation bytes and the range the first of
// them must fall in (the later ones are always 0x80..0xBF). count 0 with an empty range marks a
// byte that starts nothing.
struct Lead {
    std::size_t count;
    std::uint8_t low;
    std::uint8_t high;
};

Lead lead_of(std::uint8_t b) {
    if (b < 0x80) {
        return {0, 1, 0};
    }
    if (b >= 0xC2 && b <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (b == 0xE0) {
        return {2, 0xA0, 0xBF}; // no overlong forms
    }
    if (b == 0xED) {
        return {2, 0x80, 0x9F}; // no surrogates
    }
    if (b >= 0xE1 && b <= 0xEF) {
        return {2, 0x80, 0xBF};
    }
    if (b == 0xF0) {
        return {3, 0x90, 0xBF};
    }
    if (b >= 0xF1 && b <= 0xF3) {
        return {3, 0x80, 0xBF};
    }
    if (b == 0xF4) {
        return {3, 0x80, 0x8F}; // nothing past U+10FFFF
    }
    return {0, 0, 0}; // a stray continuation byte, C0, C1 or F5..FF
}

std::string invalid(std::size_t length, std::size_t index) {
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
           std::to_string(index);
}

} // namespace

std::expected<std::string, std::string> decode_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Lead lead = lead_of(bytes[i]);
        if (lead.count == 0) {
            if (lead.low > lead.high) { // ASCII
                ++i;
                continue;
            }
            return std::unexpected(invalid(1, i));
        }
        for (std::size_t k = 1; k <= lead.count; ++k) {
            if (i + k >= bytes.size()) {
                return std::unexpected("incomplete utf-8 byte sequence from index " +
                                       std::to_string(i));
            }
            const std::uint8_t b = bytes[i + k];
            const std::uint8_t low = k == 1 ? lead.low : 0x80;
            const std::uint8_t high = k == 1 ? lead.high : 0xBF;
            if (b < low || b > high) {
                return std::unexpected(invalid(k, i));
            }
        }
        i += lead.count + 1;
    }
    return std::string(bytes.begin(), bytes.end());
}

} // namespace parvel::secure
