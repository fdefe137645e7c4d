#pragma once

// The parts of the WebSocket opening handshake that need no connection: which subprotocols may
// be offered, the upgrade request, and what a server's answer must hold.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

namespace parvel::socket {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;
using AnswerHead = boost::beast::http::response_header<>;

// Why these subprotocols cannot be offered, or nothing when they can. Each must be an HTTP token
// (RFC 7230 tchar), so no control character, blank, separator or non-ASCII byte reaches the
// request, and none may appear twice (compared case-sensitively).
// Texts: "invalid WebSocket subprotocol", "repeated WebSocket subprotocol".
[[nodiscard]] std::optional<std::string> subprotocols_error(std::span<const std::string> offered);

// A fresh Sec-WebSocket-Key: 16 random bytes in Base64.
[[nodiscard]] std::string make_websocket_key();

// The RFC 6455 accept value for a handshake key.
[[nodiscard]] std::string websocket_accept_key(std::string_view key);

struct UpgradeRequestParts {
    std::string host;   // the Host field: host, and ":port" when the URL names one
    std::string target; // path and query
    std::string key;
    std::span<const std::string> protocols;
    std::string user_agent;
};

// GET with Host, Connection, Upgrade, Sec-WebSocket-Version, Sec-WebSocket-Key, the offered
// subprotocols when there are any, User-Agent and Accept, in that order.
[[nodiscard]] UpgradeRequest upgrade_request(const UpgradeRequestParts& parts);

// The negotiated subprotocol ("" for none) of an answer that switches protocols, or the text
// the handshake fails with. Redirects are the caller's business, before this.
[[nodiscard]] std::expected<std::string, std::string>
check_upgrade_answer(const AnswerHead& head, std::string_view key,
                     std::span<const std::string> offered);

} // namespace parvel::socket
