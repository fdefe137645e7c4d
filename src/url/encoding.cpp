#include "url/encoding.hpp"

#include <array>

#include "core/ascii.hpp"

namespace parvel::url::detail {
namespace {

// Printable ASCII members of each set, in EncodeSet order. Every set also holds the C0
// controls and everything above U+007E.
constexpr std::array<std::string_view, 8> set_members{
    "",                                // C0 control
    " \"<>`",                          // fragment
    " \"#<>",                          // query
    " \"#<>'",                         // special-query
    " \"#<>?^`{}",                     // path
    " \"#<>?^`{}/:;=@[\\]|",           // userinfo
    " \"#<>?^`{}/:;=@[\\]|$%&+,",      // component
    " \"#<>?^`{}/:;=@[\\]|$%&+,!'()~", // application/x-www-form-urlencoded
};

constexpr std::array<std::uint8_t, 128> make_table() {
    std::array<std::uint8_t, 128> t{};
    for (std::size_t c = 0; c < 0x20; ++c) {
        t[c] = 0xff;
    }
    t[0x7f] = 0xff;
    for (std::size_t s = 0; s < set_members.size(); ++s) {
        for (char c : set_members[s]) {
            t[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(1u << s);
        }
    }
    return t;
}

constexpr auto table = make_table();

} // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c >= 0x80) {
        return true;
    }
    const auto bit = static_cast<unsigned>(set);
    return (table[c] >> bit) & 1u;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    out.push_back('%');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xf]);
}

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    for (char c : bytes) {
        append_encoded(out, static_cast<unsigned char>(c), set);
    }
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && ascii::is_hex_digit(input[i + 1]) &&
            ascii::is_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(ascii::hex_value(input[i + 1]) * 16 +
                                            ascii::hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

namespace {

// Length of the well-formed sequence at s[i], or 0 with `bad` set to the length of the maximal
// subpart to replace.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xbf;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        need = 1;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        need = 2;
        if (b0 == 0xe0) {
            lo = 0xa0;
        }
        if (b0 == 0xed) {
            hi = 0x9f;
        }
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        need = 3;
        if (b0 == 0xf0) {
            lo = 0x90;
        }
        if (b0 == 0xf4) {
            hi = 0x8f;
        }
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xbf;
        if (b < l || b > h) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

} // namespace

bool is_valid_utf8(std::string_view input) {
    for (std::size_t i = 0; i < input.size();) {
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(input, i, bad);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string repair_utf8(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(input, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(input.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace parvel::url::detail
