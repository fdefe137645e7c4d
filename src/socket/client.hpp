#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "net/setup.hpp"
#include "runtime/runtime.hpp"
#include "socket/frame_limit.hpp"
#include "socket/gather_stream.hpp"
#include "socket/handover_stream.hpp"
#include "url/url.hpp"

namespace parvel::socket {

namespace beast = boost::beast;

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;
using WebSocket =
    beast::websocket::stream<FrameLimitStream<GatherStream<HandoverStream<TlsStream>>>>;

inline constexpr std::size_t websocket_message_limit = 64u << 20;
inline constexpr std::size_t websocket_frame_limit = 16u << 20;

inline constexpr std::chrono::seconds socket_connect_limit{20};
inline constexpr std::chrono::seconds socket_handshake_limit{30};
inline constexpr std::chrono::seconds socket_closing_limit{5};

struct SocketClientSettings {
    std::string api_origins;
    // TCP connect and TLS set-up of one connection.
    std::chrono::milliseconds connect_timeout{socket_connect_limit};
    // The whole opening handshake, redirects included, counted from the start of the task.
    std::chrono::milliseconds handshake_timeout{socket_handshake_limit};
    // A closing handshake, started by either side, until the connection is simply dropped.
    std::chrono::milliseconds closing_timeout{socket_closing_limit};
};

// Lets the task abandon a handshake at once: closes whatever connection it is working on.
struct HandshakeAbort {
    bool requested = false;
    std::function<void()> close_current;
    void operator()() {
        requested = true;
        if (close_current) {
            close_current();
        }
    }
};

struct OpenedSocket {
    std::unique_ptr<WebSocket> ws;
    std::string protocol; // negotiated subprotocol, "" for none
};

// The client side of WebSocket connections to the API origin: TLS with the trust store and
// user agent of the network set-up the HTTP bridge shares, hostname checks, HTTP/1.1 upgrade
// with redirects under the host policy. Its TLS context is built once, by the first connection
// (it is what initialises OpenSSL, which need not happen before the window), for every
// connection.
class SocketClient {
public:
    [[nodiscard]] static std::expected<std::shared_ptr<SocketClient>, std::string>
    create(const net::NetSetup& setup, SocketClientSettings settings);

    // Performs the opening handshake; the error is the text the web client gets.
    asio::awaitable<std::expected<OpenedSocket, std::string>>
    open(url::Url url, std::vector<std::string> protocols, std::shared_ptr<HandshakeAbort> abort);

    [[nodiscard]] const SocketClientSettings& settings() const { return settings_; }

    SocketClient(std::string user_agent, SocketClientSettings settings,
                 std::shared_ptr<const net::TrustStore> trust);

private:
    // The TLS context, built on first use; null when it cannot be (context_error_ says why).
    asio::ssl::context* tls_context();

    asio::awaitable<std::expected<void, std::string>>
    secure(TlsStream& tls, const asio::ip::tcp::resolver::results_type& endpoints,
           const std::string& host, const std::string& bare_host);

    std::string user_agent_;
    SocketClientSettings settings_;
    std::shared_ptr<const net::TrustStore> trust_; // the store context_ verifies against
    std::once_flag context_once_;
    std::optional<asio::ssl::context> context_;
    std::string context_error_;
};

// "description: cause: cause" for a failed operation of the socket client.
std::string failure_text(std::string_view what, const boost::system::error_code& ec);

} // namespace parvel::socket
