/*
 * Turns URL text into a Url and back into parts, and converts form-encoded pairs to and from text.
 * parse cleans the input, run_parser walks it byte by byte as a state machine filling a Record,
 * and Builder serialises that Record once into the href and the fields the Url accessors read. A
 * base Url takes the reverse trip through Builder::record first, so relative input can copy its
 * pieces. with_scheme uses the same round trip without reparsing. The form functions at the end
 * share only the encoding helpers with the rest.
 */
#include "url/url.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include "core/ascii.hpp"
#include "url/encoding.hpp"
#include "url/host.hpp"

namespace parvel::url {

using detail::append_encoded;
using detail::EncodeSet;

namespace {

// The URL while it is being parsed, with the path as a list of segments.
struct Record {
    // Lower case and without the colon. It stays empty until the scheme is known, so tests for a
    // special scheme are false up to then.
    std::string scheme;
    // Credentials are stored already percent-encoded, ready to be copied into the href.
    std::string username;
    std::string password;
    std::optional<std::string> host;
    // Left empty when the port given is the scheme's default.
    std::optional<std::uint16_t> port;
    // Segments without their slashes: "/a/" is {"a", ""} and "/" is {""}. An empty list serialises
    // to an empty path.
    std::vector<std::string> path;
    // When set, the path is this one string, as in mailto:x, and the segment list stays empty.
    std::optional<std::string> opaque_path;
    // Nothing and an empty string differ here: "a?" keeps its question mark when serialised, "a"
    // has none.
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Shared by the parser's own checks and by host_error_text, so both report the same text.
constexpr std::string_view empty_host = "empty host";
constexpr std::string_view invalid_port = "invalid port number";

// The switch has no default, which lets a compiler warn about a new enumerator; a value without
// its own text gets the last message.
std::string host_error_text(detail::HostError e) {
    switch (e) {
    case detail::HostError::empty_host:
        return std::string(empty_host);
    case detail::HostError::invalid_idn:
        return "invalid international domain name";
    case detail::HostError::invalid_ipv4:
        return "invalid IPv4 address";
    case detail::HostError::invalid_ipv6:
        return "invalid IPv6 address";
    case detail::HostError::invalid_domain_character:
        break;
    }
    return "invalid domain character";
}

// Accepts both spellings, "C:" and "C|". The path state rewrites the second to the first when it
// stores the segment.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && ascii::is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Stored segments are compared with this stricter form, because the bar has been replaced by the
// time a drive letter is the first segment of a file path.
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && ascii::is_alpha(s[0]) && s[1] == ':';
}

// The two characters must end the text or be followed by a delimiter: "C:/x" and "C|" match, "C:x"
// does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
        return false;
    }
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// A percent-encoded dot counts as a dot in either case, so encoding it does not get round path
// normalisation.
bool is_single_dot(std::string_view s) {
    return s == "." || ascii::iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || ascii::iequals(s, ".%2e") || ascii::iequals(s, "%2e.") ||
           ascii::iequals(s, "%2e%2e");
}

// Drops the last segment, except that a file path made up of just a drive letter keeps it: going
// up from /C:/a gives /C:, and going up again changes nothing. An empty path is left as it is.
void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    if (!url.path.empty()) {
        url.path.pop_back();
    }
}

// Declared early because the definition needs Builder, which in turn needs Record.
Record record_of(const Url& u);

// Puts a slash before each segment, so {"a", ""} becomes "/a/". An opaque path is returned
// unchanged.
std::string serialize_path(const Record& r) {
    if (r.opaque_path) {
        return *r.opaque_path;
    }
    std::string out;
    for (const auto& segment : r.path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::string preprocess(std::string_view input) {
    // The cast matters where char is signed: bytes of 0x80 and up would otherwise compare as
    // negative and be stripped as if they were controls.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
        input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
        input.remove_suffix(1);
    }
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out.push_back(c);
        }
    }
    // Checked after the removal, since dropping a tab or newline can bring bytes together that
    // form a different sequence.
    if (!detail::is_valid_utf8(out)) {
        return detail::repair_utf8(out);
    }
    return out;
}

// A state that does not consume the current character steps p back by one, so that the loop's
// increment hands the same character to the next state. A state that consumes it leaves p alone.
enum class State : std::uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Lies outside 0 to 255, so it cannot be confused with an input byte, not even 0xFF.
constexpr int eof = -1;

// Expects text that has been through preprocess. The base may be null; the states that read it
// without a check are entered only after one has been made. On failure the partly filled Record is
// dropped and a short description is returned.
std::expected<Record, std::string> run_parser(const std::string& in, const Record* base) {
    Record url;
    State state = State::scheme_start;
    // Collects the current piece across loop passes. States clear it when they finish, apart from
    // file_host, which hands a drive letter on to the path state.
    std::string buffer;
    bool at_sign_seen = false;
    // Keeps the colons of an IPv6 address such as [::1] from being taken for the start of a port.
    bool inside_brackets = false;
    bool password_token_seen = false;
    // Signed because p goes down to -1 when a state rewinds to the first character.
    const auto size = static_cast<std::ptrdiff_t>(in.size());
    const auto at = [&](std::ptrdiff_t i) -> int {
        return i >= 0 && i < size ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)])
                                  : eof;
    };
    const auto rest = [&](std::ptrdiff_t i) {
        return i < size ? std::string_view(in).substr(static_cast<std::size_t>(i))
                        : std::string_view();
    };

    // Has no end condition here, because the end of input must itself pass through the switch:
    // that is where the last host, port, segment or query is stored.
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = at(p);
        // Worked out before the switch, so it does not reflect a scheme that is assigned during
        // the same pass.
        const bool special = is_special_scheme(url.scheme);
        switch (state) {
        case State::scheme_start:
            if (c != eof && ascii::is_alpha(static_cast<char>(c))) {
                buffer.push_back(ascii::to_lower(static_cast<char>(c)));
                state = State::scheme;
            } else {
                state = State::no_scheme;
                --p;
            }
            break;

        case State::scheme:
            if (c != eof &&
                (ascii::is_alpha(static_cast<char>(c)) || ascii::is_digit(static_cast<char>(c)) ||
                 c == '+' || c == '-' || c == '.')) {
                buffer.push_back(ascii::to_lower(static_cast<char>(c)));
            } else if (c == ':') {
                // The move leaves the buffer with unspecified contents, hence the explicit clear.
                url.scheme = std::move(buffer);
                buffer.clear();
                if (url.scheme == "file") {
                    // Tested before the other special schemes because file has its own rules for
                    // slashes, hosts and drive letters.
                    state = State::file;
                } else if (is_special_scheme(url.scheme) && base != nullptr &&
                           base->scheme == url.scheme) {
                    // "http:x" against an http base is read as relative to it, whereas with
                    // another base or none x becomes the host.
                    state = State::special_relative_or_authority;
                } else if (is_special_scheme(url.scheme)) {
                    state = State::special_authority_slashes;
                } else if (at(p + 1) == '/') {
                    state = State::path_or_authority;
                    // Skips the slash just seen, so for "foo:/x" the next state starts at x and
                    // the path gets no empty first segment.
                    ++p;
                } else {
                    url.opaque_path = std::string();
                    state = State::opaque_path;
                }
            } else {
                buffer.clear();
                state = State::no_scheme;
                // What was read was not a scheme after all, as in "a/b". The loop's increment
                // turns this into 0 and the text is read again from the start.
                p = -1;
            }
            break;

        case State::no_scheme:
            if (base == nullptr) {
                return std::unexpected("relative URL without a base");
            }
            // An opaque path has no segments to resolve against, so a lone fragment is the one
            // relative form accepted.
            if (base->opaque_path && c != '#') {
                return std::unexpected("relative URL with a cannot-be-a-base base");
            }
            if (base->opaque_path) {
                url.scheme = base->scheme;
                url.opaque_path = base->opaque_path;
                url.query = base->query;
                // Set before the switch to the fragment state, which dereferences it. The '#'
                // counts as consumed.
                url.fragment = std::string();
                state = State::fragment;
            } else {
                state = base->scheme != "file" ? State::relative : State::file;
                --p;
            }
            break;

        case State::special_relative_or_authority:
            // Two slashes start a new authority even though the scheme equals the base's; anything
            // else is resolved against the base.
            if (c == '/' && at(p + 1) == '/') {
                state = State::special_authority_ignore_slashes;
                ++p;
            } else {
                state = State::relative;
                --p;
            }
            break;

        case State::path_or_authority:
            if (c == '/') {
                state = State::authority;
            } else {
                state = State::path;
                --p;
            }
            break;

        case State::relative:
            url.scheme = base->scheme;
            // The scheme was assigned a line earlier, so the test is made afresh instead of using
            // the value taken before the switch.
            if (c == '/' || (is_special_scheme(url.scheme) && c == '\\')) {
                state = State::relative_slash;
            } else {
                // Everything but the fragment is inherited first and then trimmed. At the end of
                // input nothing is trimmed, so an empty reference yields the base without its
                // fragment.
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                } else if (c != eof) {
                    url.query.reset();
                    shorten_path(url);
                    state = State::path;
                    --p;
                }
            }
            break;

        case State::relative_slash:
            if (special && (c == '/' || c == '\\')) {
                state = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                state = State::authority;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                state = State::path;
                --p;
            }
            break;

        case State::special_authority_slashes:
            state = State::special_authority_ignore_slashes;
            if (c == '/' && at(p + 1) == '/') {
                ++p;
            } else {
                --p;
            }
            break;

        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state = State::authority;
                --p;
            }
            break;

        case State::authority:
            if (c == '@') {
                // An earlier '@' turned out to belong to the credentials, so it goes back in
                // encoded, ahead of the text that followed it.
                if (at_sign_seen) {
                    buffer.insert(0, "%40");
                }
                at_sign_seen = true;
                for (char b : buffer) {
                    // The first colon separates name from password and is dropped; later ones
                    // belong to the password. The flag outlives this loop, so text after a further
                    // '@' is added to the password too.
                    if (b == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_encoded(password_token_seen ? url.password : url.username,
                                   static_cast<unsigned char>(b), EncodeSet::userinfo);
                }
                buffer.clear();
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen && buffer.empty()) {
                    return std::unexpected(std::string(empty_host));
                }
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::host;
            } else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::host:
            if (c == ':' && !inside_brackets) {
                if (buffer.empty()) {
                    return std::unexpected(std::string(empty_host));
                }
                auto host = detail::parse_host(buffer, !special);
                if (!host) {
                    return std::unexpected(host_error_text(host.error()));
                }
                url.host = std::move(*host);
                buffer.clear();
                state = State::port;
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                // The delimiter is left for path_start, which decides whether it opens the path,
                // query or fragment.
                --p;
                // Other schemes may go on with an empty host here, which is then left to
                // parse_host.
                if (special && buffer.empty()) {
                    return std::unexpected(std::string(empty_host));
                }
                auto host = detail::parse_host(buffer, !special);
                if (!host) {
                    return std::unexpected(host_error_text(host.error()));
                }
                url.host = std::move(*host);
                buffer.clear();
                state = State::path_start;
            } else {
                if (c == '[') {
                    inside_brackets = true;
                }
                if (c == ']') {
                    inside_brackets = false;
                }
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::port:
            if (c != eof && ascii::is_digit(static_cast<char>(c))) {
                buffer.push_back(static_cast<char>(c));
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!buffer.empty()) {
                    // Leading zeros are skipped so that they do not count towards the length
                    // limit: "000080" is 80, and "0" leaves no digits and gives port 0.
                    const auto digits = buffer.find_first_not_of('0');
                    const std::string_view significant =
                        digits == std::string::npos ? std::string_view()
                                                    : std::string_view(buffer).substr(digits);
                    // Five digits reach 99999 at most, so the sum below cannot overflow before the
                    // range check.
                    if (significant.size() > 5) {
                        return std::unexpected(std::string(invalid_port));
                    }
                    unsigned value = 0;
                    for (char d : significant) {
                        value = value * 10 + static_cast<unsigned>(d - '0');
                    }
                    if (value > 65535) {
                        return std::unexpected(std::string(invalid_port));
                    }
                    const auto port = static_cast<std::uint16_t>(value);
                    // Comparing with an empty optional is false, so a scheme without a default
                    // port keeps whatever port is given.
                    if (default_port(url.scheme) == port) {
                        url.port.reset();
                    } else {
                        url.port = port;
                    }
                    buffer.clear();
                }
                state = State::path_start;
                --p;
            } else {
                return std::unexpected(std::string(invalid_port));
            }
            break;

        case State::file:
            url.scheme = "file";
            // A file URL has a host from here on, empty unless the base or the input supplies one.
            url.host = std::string();
            if (c == '/' || c == '\\') {
                state = State::file_slash;
            } else if (base != nullptr && base->scheme == "file") {
                // As in the relative state, the base is copied first and then trimmed; at the end
                // of input it is kept with its query.
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                } else if (c != eof) {
                    url.query.reset();
                    // A drive letter starts over instead of extending the base's path. The list
                    // must be empty then, as the path state recognises a drive letter only as the
                    // first segment.
                    if (!starts_with_windows_drive_letter(rest(p))) {
                        shorten_path(url);
                    } else {
                        url.path.clear();
                    }
                    state = State::path;
                    --p;
                }
            } else {
                state = State::path;
                --p;
            }
            break;

        case State::file_slash:
            if (c == '/' || c == '\\') {
                state = State::file_host;
            } else {
                if (base != nullptr && base->scheme == "file") {
                    url.host = base->host;
                    if (!starts_with_windows_drive_letter(rest(p)) && !base->path.empty() &&
                        is_normalized_windows_drive_letter(base->path[0])) {
                        url.path.push_back(base->path[0]);
                    }
                }
                state = State::path;
                --p;
            }
            break;

        case State::file_host:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(buffer)) {
                    state = State::path; // the buffer becomes the first path segment
                } else if (buffer.empty()) {
                    url.host = std::string();
                    state = State::path_start;
                } else {
                    auto host = detail::parse_host(buffer, false);
                    if (!host) {
                        return std::unexpected(host_error_text(host.error()));
                    }
                    if (*host == "localhost") {
                        host->clear();
                    }
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::path_start;
                }
            } else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::path_start:
            if (special) {
                state = State::path;
                if (c != '/' && c != '\\') {
                    --p;
                }
            } else if (c == '?') {
                url.query = std::string();
                state = State::query;
            } else if (c == '#') {
                url.fragment = std::string();
                state = State::fragment;
            } else if (c != eof) {
                state = State::path;
                if (c != '/') {
                    --p;
                }
            }
            break;

        case State::path:
            if (c == eof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                const bool slash = c == '/' || (special && c == '\\');
                // The buffer is already encoded at this point, but "%2e" spellings are recognised
                // too.
                if (is_double_dot(buffer)) {
                    shorten_path(url);
                    // A trailing ".." names a directory, so an empty segment keeps the final
                    // slash: /a/b/.. gives /a/, while /a/b/../c gives /a/c.
                    if (!slash) {
                        url.path.emplace_back();
                    }
                } else if (is_single_dot(buffer) && !slash) {
                    url.path.emplace_back();
                } else if (!is_single_dot(buffer)) {
                    // Only the first segment of a file path can be a drive; "C|" further along is
                    // kept as it is.
                    if (url.scheme == "file" && url.path.empty() &&
                        is_windows_drive_letter(buffer)) {
                        buffer[1] = ':';
                    }
                    url.path.push_back(std::move(buffer));
                }
                // Needed both after the move and for dot segments, which are dropped without being
                // stored.
                buffer.clear();
                if (c == '?') {
                    url.query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                }
            } else {
                append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::path);
            }
            break;

        // No segments are split and dots have no special meaning; the text is stored as it comes,
        // lightly encoded.
        case State::opaque_path:
            if (c == '?') {
                url.query = std::string();
                state = State::query;
            } else if (c == '#') {
                url.fragment = std::string();
                state = State::fragment;
            } else if (c == ' ') {
                // A space before the query or fragment is encoded so that clearing them
                // cannot leave a trailing space that a reparse would strip.
                const int next = at(p + 1);
                *url.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
            } else if (c != eof) {
                append_encoded(*url.opaque_path, static_cast<unsigned char>(c),
                               EncodeSet::c0_control);
            }
            break;

        case State::query:
            // The query is gathered raw and encoded in one go at its end. Every transition into
            // this state sets url.query first, so the dereference is valid.
            if (c == '#' || c == eof) {
                append_encoded(*url.query, buffer,
                               special ? EncodeSet::special_query : EncodeSet::query);
                buffer.clear();
                if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                }
            } else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::fragment:
            if (c != eof) {
                append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
            }
            break;
        }
        // Checked after the switch. A state that stepped back at the end of input has p below
        // size, so the next state gets to see the end as well.
        if (p >= size) {
            break;
        }
    }
    return url;
}

} // namespace

// Sits outside the unnamed namespace because Url names this struct as its friend; the private
// fields are set nowhere else.
struct Builder {
    // Consumes the Record. The href and the path are built before the fields are moved out, and
    // that order must stay.
    static Url build(Record&& r) {
        Url u;
        std::string& href = u.href_;
        href = r.scheme;
        href.push_back(':');
        if (r.host) {
            href += "//";
            // A password without a name still needs the separators, giving "://:p@".
            if (!r.username.empty() || !r.password.empty()) {
                href += r.username;
                if (!r.password.empty()) {
                    href.push_back(':');
                    href += r.password;
                }
                href.push_back('@');
            }
            href += *r.host;
            if (r.port) {
                href.push_back(':');
                href += std::to_string(*r.port);
            }
        } else if (!r.opaque_path && r.path.size() > 1 && r.path[0].empty()) {
            // Keeps "//x" in the path from reading back as a host.
            href += "/.";
        }
        // Taken after any "/." guard, so the guard shows in the href but not in the path or in
        // path_query_fragment.
        u.path_start_ = href.size();
        u.path_ = serialize_path(r);
        href += u.path_;
        if (r.query) {
            href.push_back('?');
            href += *r.query;
        }
        if (r.fragment) {
            href.push_back('#');
            href += *r.fragment;
        }
        u.scheme_ = std::move(r.scheme);
        u.username_ = std::move(r.username);
        u.password_ = std::move(r.password);
        u.host_ = std::move(r.host);
        u.port_ = r.port;
        u.opaque_path_ = r.opaque_path.has_value();
        u.query_ = std::move(r.query);
        u.fragment_ = std::move(r.fragment);
        return u;
    }

    // The inverse of build: the pieces are already encoded and are copied without being encoded
    // again.
    static Record record(const Url& u) {
        Record r;
        r.scheme = u.scheme_;
        r.username = u.username_;
        r.password = u.password_;
        r.host = u.host_;
        r.port = u.port_;
        if (u.opaque_path_) {
            r.opaque_path = u.path_;
        } else if (!u.path_.empty()) {
            // Segments never hold '/', so the serialised path splits back into them.
            std::size_t start = 1;
            while (true) {
                const auto slash = u.path_.find('/', start);
                // At the last segment slash is npos, and substr cuts the oversized count to the
                // end of the string. "/a/" gives "a" and then an empty segment.
                r.path.push_back(u.path_.substr(start, slash - start));
                if (slash == std::string::npos) {
                    break;
                }
                start = slash + 1;
            }
        }
        r.query = u.query_;
        r.fragment = u.fragment_;
        return r;
    }
};

namespace {
Record record_of(const Url& u) {
    return Builder::record(u);
}
} // namespace

// The base is read through a copy that lives until the parser returns, so the result shares
// nothing with it.
std::expected<Url, std::string> parse(std::string_view input, const Url* base) {
    if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected("URLs more than 4 GB are not supported");
    }
    const std::string text = preprocess(input);
    std::optional<Record> base_record;
    if (base != nullptr) {
        base_record = record_of(*base);
    }
    auto record = run_parser(text, base_record ? &*base_record : nullptr);
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    return Builder::build(std::move(*record));
}

// Compares exactly, so the scheme must already be in lower case.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// file is special but has no default port, so callers must handle an empty result for it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

// The view points into this object and lasts as long as it does.
std::optional<std::string_view> Url::host_text() const {
    if (!host_) {
        return std::nullopt;
    }
    return std::string_view(*host_);
}

std::string Url::host() const {
    if (!host_) {
        return {};
    }
    if (!port_) {
        return *host_;
    }
    return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
    return host_.value_or(std::string());
}

std::string Url::port_text() const {
    return port_ ? std::to_string(*port_) : std::string();
}

// An empty query gives an empty string here, so "a?" and "a" look alike; query() tells them apart.
std::string Url::search() const {
    if (!query_ || query_->empty()) {
        return {};
    }
    return "?" + *query_;
}

// As with search, a bare "#" is reported as nothing; fragment() shows the difference.
std::string Url::hash() const {
    if (!fragment_ || fragment_->empty()) {
        return {};
    }
    return "#" + *fragment_;
}

std::optional<std::string_view> Url::query() const {
    if (!query_) {
        return std::nullopt;
    }
    return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
    if (!fragment_) {
        return std::nullopt;
    }
    return std::string_view(*fragment_);
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        auto inner = parse(path_);
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
        scheme_ == "ftp") {
        return scheme_ + "://" + host();
    }
    return "null";
}

// A view into href_, starting at the recorded offset and running to the end.
std::string_view Url::path_query_fragment() const {
    return std::string_view(href_).substr(path_start_);
}

// Takes the scheme without a colon, since ':' is refused like other characters a scheme cannot
// hold. Letters are lowered before the comparisons.
std::optional<Url> Url::with_scheme(std::string_view scheme) const {
    if (scheme.empty() || !ascii::is_alpha(scheme[0])) {
        return std::nullopt;
    }
    std::string lower;
    for (char c : scheme) {
        if (!ascii::is_alpha(c) && !ascii::is_digit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
        lower.push_back(ascii::to_lower(c));
    }
    if (is_special_scheme(scheme_) != is_special_scheme(lower)) {
        return std::nullopt;
    }
    if ((!username_.empty() || !password_.empty() || port_) && lower == "file") {
        return std::nullopt;
    }
    // A file URL with an empty host has nothing another special scheme could use as its host.
    if (scheme_ == "file" && host_ && host_->empty()) {
        return std::nullopt;
    }
    Record r = record_of(*this);
    r.scheme = std::move(lower);
    if (r.port && default_port(r.scheme) == r.port) {
        r.port.reset();
    }
    return Builder::build(std::move(r));
}

// Pairs keep their order and duplicates stay. Empty pieces are skipped, so "a=1&&b" gives ("a",
// "1") and ("b", "").
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto decode = [](std::string_view s) {
        std::string plus(s);
        // Must come before percent-decoding, or a plus written as "%2B" would turn into a space
        // too.
        for (char& c : plus) {
            if (c == '+') {
                c = ' ';
            }
        }
        // Repair comes last because decoding can produce arbitrary bytes, for example from "%FF".
        return detail::repair_utf8(detail::percent_decode(plus));
    };
    std::size_t start = 0;
    // The equality lets the piece after a trailing '&' be visited; it is empty and skipped, and
    // start then passes the size and ends the loop.
    while (start <= input.size()) {
        auto amp = input.find('&', start);
        if (amp == std::string_view::npos) {
            amp = input.size();
        }
        const auto sequence = input.substr(start, amp - start);
        if (!sequence.empty()) {
            const auto eq = sequence.find('=');
            if (eq == std::string_view::npos) {
                out.emplace_back(decode(sequence), std::string());
            } else {
                // Splits at the first '=' only: "a=b=c" is the name "a" with the value "b=c".
                out.emplace_back(decode(sequence.substr(0, eq)), decode(sequence.substr(eq + 1)));
            }
        }
        start = amp + 1;
    }
    return out;
}

std::string
serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    const auto encode = [&out](std::string_view s) {
        // Working on a checked copy leaves the caller's strings untouched.
        const std::string valid =
            detail::is_valid_utf8(s) ? std::string(s) : detail::repair_utf8(s);
        for (char c : valid) {
            if (c == ' ') {
                out.push_back('+');
            } else {
                append_encoded(out, static_cast<unsigned char>(c), EncodeSet::form_urlencoded);
            }
        }
    };
    bool first = true;
    for (const auto& [name, value] : pairs) {
        if (!first) {
            out.push_back('&');
        }
        first = false;
        encode(name);
        // Written even when the value is empty, so the pair ("a", "") becomes "a=".
        out.push_back('=');
        encode(value);
    }
    return out;
}

} // namespace parvel::url
