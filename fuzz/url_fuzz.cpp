// libFuzzer target for the URL parser: arbitrary bytes, alone and against fixed bases, must
// either fail with one of the known descriptions or give a URL whose serialisation parses back
// to the same URL; form-urlencoded text must survive a decode/encode/decode round trip.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "require.hpp"
#include "url/url.hpp"

namespace {

using parvel::url::parse;
using parvel::url::Url;

using parvel::fuzz::require;

// The match is exact, so a new or reworded parser message makes the target fail until it is added
// to this list.
bool known_error(std::string_view e) {
    for (std::string_view known :
         {"empty host", "invalid international domain name", "invalid port number",
          "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
          "relative URL without a base", "relative URL with a cannot-be-a-base base",
          "URLs more than 4 GB are not supported"})
        if (e == known)
            return true;
    return false;
}

// Bytes from 0x80 up fail under either signedness of char: they are negative and so below 0x20
// where it is signed, and above 0x7e where it is not. An empty text passes.
bool printable_ascii(std::string_view s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Equal href text alone does not prove that both objects split it at the same places, so the
// separate parts are compared as well.
bool same_getters(const Url& a, const Url& b) {
    return a.href() == b.href() && a.protocol() == b.protocol() && a.username() == b.username() &&
           a.password() == b.password() && a.host() == b.host() && a.hostname() == b.hostname() &&
           a.port_text() == b.port_text() && a.pathname() == b.pathname() &&
           a.search() == b.search() && a.hash() == b.hash() && a.query() == b.query() &&
           a.fragment() == b.fragment() && a.host_text() == b.host_text() &&
           a.has_opaque_path() == b.has_opaque_path() && a.origin() == b.origin();
}

// The reparse takes no base, so a serialisation must be absolute even when the input was relative.
void check_stable(const Url& u, std::string_view input) {
    require(printable_ascii(u.href()), "serialisation is printable ASCII", input);
    auto again = parse(u.href());
    require(again.has_value(), "serialisation parses", input);
    require(same_getters(u, *again), "reparse gives the same URL", input);
}

void check(std::string_view input, const Url* base) {
    auto u = parse(input, base);
    if (!u) {
        require(known_error(u.error()), "error is a known description", input);
        return;
    }
    check_stable(*u, input);
    // Each change starts from the parsed URL, not from the previous result. A scheme change that
    // yields no URL is skipped and does not count as a failure.
    for (std::string_view scheme : {"https", "wss", "foo"})
        if (auto changed = u->with_scheme(scheme))
            check_stable(*changed, input);
}

// The round trip is measured from the decoded pairs, not from the input, because several texts
// decode alike: a=%62 and a=b both give the pair (a, b), which has one serialised form.
void check_form(std::string_view input) {
    const auto pairs = parvel::url::parse_form_urlencoded(input);
    const std::string text = parvel::url::serialize_form_urlencoded(pairs);
    require(printable_ascii(text), "form serialisation is printable ASCII", input);
    const auto again = parvel::url::parse_form_urlencoded(text);
    require(again == pairs, "form pairs survive a round trip", input);
    require(parvel::url::serialize_form_urlencoded(again) == text, "form text is stable", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bases are parsed once, on the first call, and shared by later ones; value() throws if
    // one of them stops parsing.
    static const Url http_base = parse("https://user:pw@example.com:8080/a/b/c?q=1#f").value();
    static const Url file_base = parse("file:///C:/dir/file.txt").value();
    static const Url opaque_base = parse("sc:opaque?q#f").value();
    static const Url non_special_base = parse("sc://h/p/q").value();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input, nullptr);
    check(input, &http_base);
    check(input, &file_base);
    check(input, &opaque_base);
    check(input, &non_special_base);
    check_form(input);
    return 0;
}
