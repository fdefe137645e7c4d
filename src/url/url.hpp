#pragma once

// WHATWG URL parsing and serialisation, and application/x-www-form-urlencoded.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvel::url {

class Url;

// The error is a short description ("empty host", "invalid port number", ...).
[[nodiscard]] std::expected<Url, std::string> parse(std::string_view input,
                                                    const Url* base = nullptr);

// An absolute URL as the parser produced it. Value type; equality compares the serialisation.
class Url {
public:
    [[nodiscard]] const std::string& href() const { return href_; }
    [[nodiscard]] std::string_view scheme() const { return scheme_; }
    [[nodiscard]] std::string protocol() const { return scheme_ + ":"; }
    [[nodiscard]] std::string_view username() const { return username_; }
    [[nodiscard]] std::string_view password() const { return password_; }
    // Serialised host (IPv6 in brackets); nothing when the URL has no host.
    [[nodiscard]] std::optional<std::string_view> host_text() const;
    [[nodiscard]] std::string host() const;     // host[:port], "" when none
    [[nodiscard]] std::string hostname() const; // host, "" when none
    // Port when present and not the scheme's default.
    [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
    [[nodiscard]] std::string port_text() const;
    [[nodiscard]] std::string pathname() const { return path_; }
    [[nodiscard]] std::string search() const;
    [[nodiscard]] std::string hash() const;
    [[nodiscard]] std::optional<std::string_view> query() const;
    [[nodiscard]] std::optional<std::string_view> fragment() const;
    [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
    // The origin's serialisation: "scheme://host[:port]", or "null" for an opaque origin.
    [[nodiscard]] std::string origin() const;
    // Path, query and fragment exactly as serialised ("/a?b#c"; keeps an empty "?" or "#").
    [[nodiscard]] std::string_view path_query_fragment() const;
    // The URL with another scheme, following the protocol setter's rules: nothing when the
    // change is refused (special to non-special or back, file with credentials or a port, ...).
    [[nodiscard]] std::optional<Url> with_scheme(std::string_view scheme) const;

    [[nodiscard]] bool operator==(const Url& other) const { return href_ == other.href_; }

private:
    friend struct Builder;

    std::string href_;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::string path_; // serialised; an opaque path as is
    bool opaque_path_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::size_t path_start_ = 0; // offset of the path in href_
};

// Default port of a special scheme; nothing for file and non-special schemes.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);
[[nodiscard]] bool is_special_scheme(std::string_view scheme);

[[nodiscard]] std::vector<std::pair<std::string, std::string>>
parse_form_urlencoded(std::string_view input);
[[nodiscard]] std::string
serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

} // namespace parvel::url
