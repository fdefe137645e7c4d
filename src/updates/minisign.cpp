#include "updates/minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/base64.hpp"

namespace parvel::updates {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The lines of a file, each without its "\n" or "\r\n"; empty lines at the end are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Lines end at LF. Carriage returns before it belong to the line's end (a file that
        // passed through CR LF tools, once or twice), never to the line: a signer refuses a
        // trusted comment holding a CR, so none ends in one.
        while (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// The file inside the configured text: base64, surrounding white space allowed.
std::optional<std::string> unwrap(std::string_view text) {
    auto bytes = base64_decode(trim(text));
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

template <std::size_t N> void copy_to(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
    std::copy_n(from, N, out.begin());
}

} // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
    const auto fail = [](std::string_view why) {
        return std::unexpected("invalid public key: " + std::string(why));
    };
    const auto file = unwrap(text);
    if (!file) {
        return fail("not base64 text");
    }
    const auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return fail("expected an untrusted comment line and a key line");
    }
    const auto raw = base64_decode(lines[1]);
    if (!raw) {
        return fail("the key line is not base64");
    }
    if (raw->size() != 2 + 8 + 32) {
        return fail("the key line has the wrong length");
    }
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return fail("unsupported algorithm");
    }
    PublicKey key;
    copy_to(key.key_id, raw->data() + 2);
    copy_to(key.key, raw->data() + 10);
    return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
    const auto fail = [](std::string_view why) {
        return std::unexpected("invalid signature: " + std::string(why));
    };
    const auto file = unwrap(text);
    if (!file) {
        return fail("not base64 text");
    }
    const auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return fail("expected an untrusted comment, a signature line, a trusted comment and a "
                    "global signature line");
    }
    const auto raw = base64_decode(lines[1]);
    if (!raw) {
        return fail("the signature line is not base64");
    }
    if (raw->size() != 2 + 8 + 64) {
        return fail("the signature line has the wrong length");
    }
    Signature sig;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        sig.algorithm = Algorithm::Plain;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        sig.algorithm = Algorithm::Prehashed;
    } else {
        return fail("unsupported algorithm");
    }
    copy_to(sig.key_id, raw->data() + 2);
    copy_to(sig.signature, raw->data() + 10);
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    const auto global = base64_decode(lines[3]);
    if (!global) {
        return fail("the global signature line is not base64");
    }
    if (global->size() != 64) {
        return fail("the global signature line has the wrong length");
    }
    copy_to(sig.global_signature, global->data());
    return sig;
}

} // namespace parvel::updates
