/*
 * Decides the texts of a WebSocket opening handshake without touching a connection. The
 * subprotocol list is vetted first, since building the request copies it into a header unchecked.
 * The key put into the request must be passed again when the answer is checked, because the
 * expected accept value is recomputed from it. The answer's tests run in a fixed order and the
 * first failure supplies the error text.
 */
#include "socket/handshake_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/websocket/error.hpp>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "net/status.hpp"

namespace parvel::socket {
namespace {

namespace bhttp = boost::beast::http;

// A field's value as the handshake reads it: only visible ASCII and tabs count, anything else
// is as good as a missing field.
std::string_view readable_field(const AnswerHead& head, bhttp::field name) {
    auto it = head.find(name);
    // The view returned points into `head`, so it must not outlive it.
    if (it == head.end() || !ascii::all_visible_or_tab(it->value())) {
        return {};
    }
    return it->value();
}

std::string upgrade_error(boost::beast::websocket::error e) {
    return "error upgrading the connection: " + make_error_code(e).message();
}

} // namespace

std::optional<std::string> subprotocols_error(std::span<const std::string> offered) {
    // The first offence in list order decides the text: "a", "a", "b c" reports the repeat and
    // never reaches the invalid name.
    for (auto it = offered.begin(); it != offered.end(); ++it) {
        if (!ascii::is_token(*it)) {
            return "invalid WebSocket subprotocol";
        }
        // Searches only the entries before this one, so finding an equal name there means a
        // repeat; with "a", "b", "a" it is the third that fails.
        if (std::find(offered.begin(), it, *it) != it) {
            return "repeated WebSocket subprotocol";
        }
    }
    return std::nullopt;
}

std::string make_websocket_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // OpenSSL's generator only fails when it cannot be seeded; nothing can go on then.
        std::abort();
    }
    return base64_encode(bytes);
}

std::string websocket_accept_key(std::string_view key) {
    static constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // The key is hashed as the Base64 text that was sent, not as its 16 decoded bytes.
    std::string input(key);
    input += guid;
    std::uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    return base64_encode(digest);
}

UpgradeRequest upgrade_request(const UpgradeRequestParts& parts) {
    UpgradeRequest req(bhttp::verb::get, parts.target, 11);
    req.set(bhttp::field::host, parts.host);
    req.set(bhttp::field::connection, "Upgrade");
    req.set(bhttp::field::upgrade, "websocket");
    req.set(bhttp::field::sec_websocket_version, "13");
    req.set(bhttp::field::sec_websocket_key, parts.key);
    if (!parts.protocols.empty()) {
        std::string offered;
        for (const auto& p : parts.protocols) {
            // The separator goes in front of every name but the first: "a" and "b" become "a, b".
            offered += offered.empty() ? p : ", " + p;
        }
        req.set(bhttp::field::sec_websocket_protocol, offered);
    }
    req.set(bhttp::field::user_agent, parts.user_agent);
    req.set(bhttp::field::accept, "*/*");
    return req;
}

std::expected<std::string, std::string> check_upgrade_answer(const AnswerHead& head,
                                                             std::string_view key,
                                                             std::span<const std::string> offered) {
    using boost::beast::websocket::error;
    unsigned status = head.result_int();
    if (status != 101) {
        // The same phrase table as the HTTP bridge's response heads.
        auto phrase = net::reason_phrase(status);
        return std::unexpected("the server answered " + std::to_string(status) + " " +
                               (phrase.empty() ? "<unknown status code>" : std::string(phrase)));
    }
    if (head.version() != 11) {
        return std::unexpected(upgrade_error(error::bad_http_version));
    }
    // The token search ignores case and accepts other tokens beside it, so "keep-alive, Upgrade"
    // passes. A missing field reads as empty and fails.
    if (!bhttp::token_list{head[bhttp::field::connection]}.exists("upgrade")) {
        return std::unexpected(upgrade_error(error::no_connection_upgrade));
    }
    if (!bhttp::token_list{head[bhttp::field::upgrade]}.exists("websocket")) {
        return std::unexpected(upgrade_error(error::no_upgrade_websocket));
    }
    auto accept = readable_field(head, bhttp::field::sec_websocket_accept);
    // Base64 is case-sensitive, so this comparison is exact, unlike the token searches above.
    if (accept.empty() || accept != websocket_accept_key(key)) {
        return std::unexpected("the server answered with a wrong accept key");
    }
    std::string chosen(readable_field(head, bhttp::field::sec_websocket_protocol));
    // An answer without a subprotocol agrees only when none was offered. Having offered "a" and
    // "b", the answer "b" passes, while "B", "a, b" or no choice at all fails.
    bool agreed =
        chosen.empty() ? offered.empty() : std::ranges::find(offered, chosen) != offered.end();
    if (!agreed) {
        return std::unexpected("unexpected subprotocol " + chosen);
    }
    return chosen;
}

} // namespace parvel::socket
