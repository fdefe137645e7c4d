#include "url/idna.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include <idn2.h>

#include "core/ascii.hpp"
#include "url/encoding.hpp"

// libidn2 2.3.3 differs from the UTS #46 options the URL Standard asks for:
//  - it always applies CheckHyphens (no "--" in positions 3-4, no leading or trailing '-');
//  - it always applies VerifyDnsLength (63-byte labels, 255-byte names);
//  - in non-transitional mode it adds the IDNA2008 DISALLOWED test on top of UTS #46, so
//    symbols such as U+2665 that UTS #46 accepts are refused;
//  - its mapping table predates Unicode 15.1, which maps U+1E9E to U+00DF instead of "ss".
// We therefore hand it one label at a time, and when it refuses a label for one of the first
// three reasons we run the label again in pieces that those tests cannot see across (ASCII
// code points start pieces: NFC never composes across them and they break every joining
// context), join the mapped pieces and Punycode-encode the label ourselves. Transitional mode
// skips the IDNA2008 test; it is only used for pieces without deviation characters (the only
// code points the two modes map differently) and never for right-to-left labels, whose Bidi
// rule it would also skip.

namespace parvel::url::detail {
namespace {

constexpr std::uint32_t base = 36;
constexpr std::uint32_t tmin = 1;
constexpr std::uint32_t tmax = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 128;
// Punycode coding is quadratic in the label length. DNS labels stop at 63 bytes and the URL
// parser does not check lengths, so we draw the line far above any real label instead, where
// the work stays bounded for hostile input.
constexpr std::size_t max_punycode_length = 4096;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
}

int digit_value(char c) {
    if (c >= 'a' && c <= 'z') {
        return c - 'a';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 26;
    }
    return -1;
}

char digit_char(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) {
        return tmin;
    }
    if (k >= bias + tmax) {
        return tmax;
    }
    return k - bias;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool starts_with_xn(std::string_view s) {
    return s.size() >= 4 && ascii::to_lower(s[0]) == 'x' && ascii::to_lower(s[1]) == 'n' &&
           s[2] == '-' && s[3] == '-';
}

// Code points of the right-to-left scripts and Arabic digits (Bidi classes R, AL, AN).
bool is_rtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_deviation(char32_t c) {
    return c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D;
}

struct Idn2Result {
    int rc;
    std::string out;
};

Idn2Result idn2(const std::string& text, int flags) {
    uint8_t* out = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(text.c_str()), &out, flags);
    Idn2Result r{rc, {}};
    if (rc == IDN2_OK && out != nullptr) {
        r.out = reinterpret_cast<const char*>(out);
    }
    idn2_free(out);
    return r;
}

constexpr int nontransitional = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;

// Mapped Unicode form of an ASCII label libidn2 produced.
std::optional<std::u32string> unicode_of(std::string_view ascii) {
    if (starts_with_xn(ascii)) {
        return punycode_decode(ascii.substr(4));
    }
    return std::u32string(ascii.begin(), ascii.end());
}

std::optional<std::string> label_in_pieces(std::u32string_view label) {
    std::vector<std::u32string> pieces;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char32_t c = label[i];
        if (pieces.empty() || c < 0x80 || (i > 0 && label[i - 1] == U'-')) {
            pieces.emplace_back();
        }
        pieces.back().push_back(c);
    }
    std::u32string mapped;
    for (const auto& piece : pieces) {
        if (piece.size() == 1 && piece[0] < 0x80) {
            mapped.push_back(static_cast<char32_t>(ascii::to_lower(static_cast<char>(piece[0]))));
            continue;
        }
        const std::string text = utf32_to_utf8(piece);
        Idn2Result r = idn2(text, nontransitional);
        if (r.rc == IDN2_DISALLOWED && std::none_of(piece.begin(), piece.end(), is_deviation)) {
            r = idn2(text, IDN2_TRANSITIONAL);
        }
        if (r.rc != IDN2_OK || r.out.find('.') != std::string::npos) {
            return std::nullopt;
        }
        auto u = unicode_of(r.out);
        if (!u) {
            return std::nullopt;
        }
        mapped += *u;
    }
    if (mapped.size() >= 4 && mapped.compare(0, 4, U"xn--") == 0) {
        return std::nullopt;
    }
    if (std::all_of(mapped.begin(), mapped.end(), [](char32_t c) { return c < 0x80; })) {
        return std::string(mapped.begin(), mapped.end());
    }
    auto encoded = punycode_encode(mapped);
    if (!encoded) {
        return std::nullopt;
    }
    return "xn--" + *encoded;
}

// A label holding non-ASCII code points (already split at the full-stop separators).
std::optional<std::string> unicode_label_to_ascii(const std::string& label) {
    Idn2Result r = idn2(label, nontransitional);
    if (r.rc == IDN2_OK) {
        return std::move(r.out);
    }
    switch (r.rc) {
    case IDN2_2HYPHEN:
    case IDN2_HYPHEN_STARTEND:
    case IDN2_TOO_BIG_LABEL:
    case IDN2_TOO_BIG_DOMAIN:
    case IDN2_PUNYCODE_BIG_OUTPUT:
    case IDN2_DISALLOWED:
        break;
    default:
        return std::nullopt;
    }
    const std::u32string text = utf8_to_utf32(label);
    if (text.size() > max_punycode_length || std::any_of(text.begin(), text.end(), is_rtl)) {
        return std::nullopt;
    }
    return label_in_pieces(text);
}

// An "xn--" label must decode to a label that would encode back to itself.
bool valid_a_label(const std::string& lower) {
    auto decoded = punycode_decode(std::string_view(lower).substr(4));
    if (!decoded || decoded->empty() ||
        std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; })) {
        return false;
    }
    auto again = unicode_label_to_ascii(utf32_to_utf8(*decoded));
    return again && *again == lower;
}

// Separators UTS #46 maps to '.', hyphens it maps to '-', and U+1E9E (see above).
std::string premap(std::string_view domain) {
    std::string out;
    out.reserve(domain.size());
    for (char32_t c : utf8_to_utf32(domain)) {
        switch (c) {
        case 0x3002:
        case 0xFF0E:
        case 0xFF61:
            out.push_back('.');
            break;
        case 0xFE63:
        case 0xFF0D:
            out.push_back('-');
            break;
        case 0x1E9E:
            out += "\xC3\x9F";
            break;
        default:
            out += utf32_to_utf8(std::u32string_view(&c, 1));
        }
    }
    return out;
}

} // namespace

std::u32string utf8_to_utf32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        char32_t c = 0;
        std::size_t n = 1;
        if (b0 < 0x80) {
            c = b0;
        } else if (b0 < 0xE0) {
            c = b0 & 0x1Fu;
            n = 2;
        } else if (b0 < 0xF0) {
            c = b0 & 0x0Fu;
            n = 3;
        } else {
            c = b0 & 0x07u;
            n = 4;
        }
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

std::string utf32_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    if (input.size() > max_punycode_length) {
        return std::nullopt;
    }
    std::u32string out;
    std::size_t in = 0;
    if (const auto delim = input.rfind('-'); delim != std::string_view::npos) {
        for (std::size_t j = 0; j < delim; ++j) {
            if (static_cast<unsigned char>(input[j]) >= 0x80) {
                return std::nullopt;
            }
            out.push_back(static_cast<char32_t>(input[j]));
        }
        in = delim + 1;
    }
    std::uint64_t n = initial_n;
    std::uint64_t i = 0;
    std::uint32_t bias = initial_bias;
    while (in < input.size()) {
        const std::uint64_t old_i = i;
        std::uint64_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (in >= input.size()) {
                return std::nullopt;
            }
            const int digit = digit_value(input[in++]);
            if (digit < 0) {
                return std::nullopt;
            }
            i += static_cast<std::uint64_t>(digit) * w;
            if (i > max) {
                return std::nullopt;
            }
            const std::uint32_t t = threshold(k, bias);
            if (static_cast<std::uint32_t>(digit) < t) {
                break;
            }
            w *= base - t;
            if (w > max) {
                return std::nullopt;
            }
        }
        const std::uint64_t points = out.size() + 1;
        bias = adapt(static_cast<std::uint32_t>(i - old_i), static_cast<std::uint32_t>(points),
                     old_i == 0);
        n += i / points;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
            return std::nullopt;
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

std::optional<std::string> punycode_encode(std::u32string_view input) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    if (input.size() > max_punycode_length) {
        return std::nullopt;
    }
    std::string out;
    for (char32_t c : input) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        }
    }
    const std::size_t basic = out.size();
    std::size_t handled = basic;
    if (basic > 0) {
        out.push_back('-');
    }
    std::uint64_t n = initial_n;
    std::uint64_t delta = 0;
    std::uint32_t bias = initial_bias;
    while (handled < input.size()) {
        std::uint64_t m = max;
        for (char32_t c : input) {
            if (c >= n && c < m) {
                m = c;
            }
        }
        delta += (m - n) * (handled + 1);
        if (delta > max) {
            return std::nullopt;
        }
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta > max) {
                return std::nullopt;
            }
            if (c == n) {
                std::uint64_t q = delta;
                for (std::uint32_t k = base;; k += base) {
                    const std::uint32_t t = threshold(k, bias);
                    if (q < t) {
                        break;
                    }
                    out.push_back(digit_char(static_cast<std::uint32_t>(t + (q - t) % (base - t))));
                    q = (q - t) / (base - t);
                }
                out.push_back(digit_char(static_cast<std::uint32_t>(q)));
                bias = adapt(static_cast<std::uint32_t>(delta),
                             static_cast<std::uint32_t>(handled + 1), handled == basic);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    // An ASCII domain maps to its lower-case form under UTS #46 when, as here, neither
    // UseSTD3ASCIIRules nor the "xn--" checks of strict mode apply.
    if (is_ascii(domain)) {
        return ascii::to_lower(domain);
    }
    const std::string mapped = premap(domain);
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = mapped.find('.', start);
        const std::string label =
            mapped.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (is_ascii(label)) {
            std::string lower = ascii::to_lower(label);
            if (starts_with_xn(lower) && !valid_a_label(lower)) {
                return std::nullopt;
            }
            result += lower;
        } else {
            if (starts_with_xn(label)) {
                return std::nullopt;
            }
            auto ascii = unicode_label_to_ascii(label);
            if (!ascii) {
                return std::nullopt;
            }
            result += *ascii;
        }
        if (dot == std::string::npos) {
            break;
        }
        result.push_back('.');
        start = dot + 1;
    }
    return result;
}

} // namespace parvel::url::detail
