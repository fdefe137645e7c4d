/*
 * Turns the host text of a URL into its serialised form, or into an error naming the kind of host
 * that was malformed. parse_host picks the branch: bracketed text is read as IPv6, an opaque host
 * is checked and percent-encoded, and the rest is decoded, mapped to ASCII and checked character
 * by character. The IPv4 test comes after that mapping, because an escape such as "%31" shows its
 * digit only once decoded. Both address kinds pass through integers and are written back in one
 * canonical form, so different spellings of an address give the same string. No state survives a
 * call.
 */
#include "url/host.hpp"

#include <algorithm>
#include <vector>

#include "core/ascii.hpp"
#include "url/encoding.hpp"
#include "url/idna.hpp"

namespace parvel::url::detail {
namespace {

// '%' is missing from this set on purpose of its use on opaque hosts, which are checked undecoded
// and may carry escapes.
bool is_forbidden_host_code_point(char c) {
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// Applied after percent-decoding, so a '%' still present is a literal one: "%2541" has become
// "%41" by then. The unsigned copy keeps bytes from 0x80 up from comparing as negative and passing
// for controls.
bool is_forbidden_domain_code_point(char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || u <= 0x1f || c == '%' || u == 0x7f;
}

// The result holds at least one part, even for empty input, which is what lets callers use back()
// unchecked. "1.2." gives "1", "2" and "". The parts are views into the argument.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Value of one IPv4 part in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix).
// Values beyond 2^32 saturate: they fail the range checks either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    // An empty part is an error, which refuses "1..2". A bare "0x" gets past this test and, with
    // no digits left after its prefix, yields 0.
    if (s.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : s) {
        int d = -1;
        if (radix == 16) {
            d = ascii::hex_value(c);
        } else if (c >= '0' && c < static_cast<char>('0' + radix)) {
            d = c - '0';
        }
        if (d < 0) {
            return std::nullopt;
        }
        value = value * radix + static_cast<unsigned>(d);
        // The cap keeps the next multiplication far inside 64 bits (at most 2^44 plus a digit).
        // The loop carries on after it, so a bad digit further along still fails the part.
        if (value > (std::uint64_t{1} << 40)) {
            value = std::uint64_t{1} << 40;
        }
    }
    return value;
}

bool ends_in_a_number(std::string_view s) {
    auto parts = split_dots(s);
    // One trailing dot is ignored, so "1.2.3.4." is judged by its "4".
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    // All-digit labels count even if they are no valid number: "09" fails as octal, yet must lead
    // to an IPv4 error and not pass as a domain name.
    if (!last.empty() && std::all_of(last.begin(), last.end(), ascii::is_digit)) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) {
            return std::nullopt;
        }
        numbers.push_back(*n);
    }
    // Every number but the last stands for one byte; the last one fills all the bytes that remain.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    // With n numbers the last must stay below 256^(5-n): 2^32 for a single number, 65536 for
    // three, 256 for four.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xff);
        if (shift > 0) {
            out.push_back('.');
        }
    }
    return out;
}

std::expected<std::string, HostError> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(c)) {
            return std::unexpected(HostError::invalid_domain_character);
        }
    }
    std::string out;
    append_encoded(out, input, EncodeSet::c0_control);
    return out;
}

} // namespace

// Takes the text between the brackets. Pieces are stored from the left as they are read, and
// compress remembers the index just after a "::"; the pieces behind it are moved to the right end
// once the total is known.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Returns -1 past the end, so lookahead needs no bounds checks. The unsigned cast keeps a 0xff
    // byte from looking like that marker.
    const auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    if (at(p) == ':') {
        if (at(p + 1) != ':') {
            return std::nullopt;
        }
        p += 2;
        // The "::" takes up one zero piece itself, so piece moves on before it is recorded.
        compress = ++piece;
    }
    while (at(p) != -1) {
        // This guards the writes to address below, which has eight entries.
        if (piece == 8) {
            return std::nullopt;
        }
        if (at(p) == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(p) != -1 && ascii::is_hex_digit(input[p])) {
            value = value * 16 + static_cast<unsigned>(ascii::hex_value(input[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) {
                return std::nullopt;
            }
            // The digits just read as hexadecimal belong to a dotted IPv4 tail, so they are read
            // again as decimal. The tail fills two pieces and therefore cannot start after index
            // 6.
            p -= length;
            if (piece > 6) {
                return std::nullopt;
            }
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(p) == -1 || !ascii::is_digit(input[p])) {
                    return std::nullopt;
                }
                while (at(p) != -1 && ascii::is_digit(input[p])) {
                    const int number = input[p] - '0';
                    if (ipv4_piece == -1) {
                        // A zero followed by another digit is refused, so "01" is an error here,
                        // whereas parse_ipv4 reads it as octal.
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                // Two decimal bytes share a piece: "1.2" gives 0x0102. The index moves on after
                // the second and the fourth number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ':' at the end, as in "1:", is refused; in "1::" a second colon is still
            // waiting and the loop handles it.
            if (at(p) == -1) {
                return std::nullopt;
            }
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Swaps the pieces after "::" to the end, last one first. For "1::2", compress is 2 and piece
    // 3, so one swap exchanges entries 2 and 7, leaving zeros between.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::size_t best_start = 8;
    // Starting at 1 makes a lone zero piece lose the comparison below; best_start then stays 8,
    // which matches no index, and nothing is compressed.
    std::size_t best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) {
            ++j;
        }
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) {
            continue;
        }
        ignore0 = false;
        if (i == best_start) {
            // The piece before the run has already written its own colon, so one more completes
            // "::". At index 0 there is none, and both are needed.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = (address[i] >> shift) & 0xf;
            // Leading zero digits are skipped except the last, so a zero piece still prints as
            // "0".
            if (leading && d == 0 && shift != 0) {
                continue;
            }
            leading = false;
            out.push_back(digits[d]);
        }
        if (i != 7) {
            out.push_back(':');
        }
    }
    out.push_back(']');
    return out;
}

std::expected<std::string, HostError> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::unexpected(HostError::invalid_ipv6);
        }
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::unexpected(HostError::invalid_ipv6);
        }
        return serialize_ipv6(*address);
    }
    if (is_opaque) {
        return parse_opaque_host(input);
    }
    // Decoded bytes need not be UTF-8, which domain_to_ascii requires, hence the repair between
    // the two calls.
    const std::string domain = repair_utf8(percent_decode(input));
    // libidn2 reads C strings; a NUL could only end as a forbidden character anyway.
    if (domain.find('\0') != std::string::npos) {
        return std::unexpected(HostError::invalid_domain_character);
    }
    auto ascii = domain_to_ascii(domain);
    if (!ascii) {
        return std::unexpected(HostError::invalid_idn);
    }
    if (ascii->empty()) {
        return std::unexpected(HostError::empty_host);
    }
    // Checking the decoded text catches delimiters that arrived as escapes: "a%2Fb" has become
    // "a/b" and is refused.
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(c)) {
            return std::unexpected(HostError::invalid_domain_character);
        }
    }
    if (ends_in_a_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) {
            return std::unexpected(HostError::invalid_ipv4);
        }
        return std::move(*v4);
    }
    return std::move(*ascii);
}

} // namespace parvel::url::detail
