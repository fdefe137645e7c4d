#include "socket/client.hpp"

#include <tuple>

#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "net/limits.hpp"
#include "net/policy.hpp"
#include "net/socket_options.hpp"
#include "net/status.hpp"
#include "runtime/no_throw.hpp"
#include "socket/handshake_rules.hpp"

namespace parvel::socket {
namespace {

namespace bhttp = beast::http;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

// The handshake's request goes to the https twin of a wss URL.
std::optional<url::Url> https_form(const url::Url& u) {
    if (u.scheme() == "https") {
        return u;
    }
    if (u.scheme() != "wss") {
        return std::nullopt;
    }
    auto parsed = url::parse("https" + u.href().substr(3));
    return parsed ? std::optional<url::Url>(std::move(*parsed)) : std::nullopt;
}

void tune(asio::ip::tcp::socket& socket) {
    error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    net::set_keepalive(static_cast<std::intptr_t>(socket.native_handle()), std::chrono::seconds(30),
                       std::chrono::seconds(30));
}

// `step` names the step under way, for the failure text.
asio::awaitable<error_code>
connect_and_handshake(TlsStream& tls, const asio::ip::tcp::resolver::results_type& endpoints,
                      const std::string& host, const std::string& bare_host,
                      std::string_view& step) {
    error_code ec;
    step = "tcp connect error";
    std::tie(ec, std::ignore) = co_await asio::async_connect(tls.next_layer(), endpoints, no_throw);
    if (ec) {
        co_return ec;
    }
    tune(tls.next_layer());
    error_code not_an_address;
    asio::ip::make_address(bare_host, not_an_address);
    SSL* ssl = tls.native_handle();
    // OpenSSL checks the name itself (rather than a verify callback), so that a mismatch is
    // recorded as the verification's result like every other certificate failure.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (not_an_address) {
        // The OpenSSL macro hides a C cast; call the control function it stands for.
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host.c_str()));
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, bare_host.c_str(), bare_host.size());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(param, bare_host.c_str());
    }
    step = "tls handshake error";
    std::tie(ec) = co_await tls.async_handshake(asio::ssl::stream_base::client, no_throw);
    co_return ec;
}

// Why the server's certificate was refused, when it was: the verification's own words.
std::string verify_cause(TlsStream& tls) {
    long result = SSL_get_verify_result(tls.native_handle());
    if (result == X509_V_OK) {
        return {};
    }
    return X509_verify_cert_error_string(result);
}

// When the limit passes, the connection is closed so that whichever step waits ends at once.
asio::awaitable<void> close_at(asio::steady_timer& deadline, TlsStream& tls) {
    co_await deadline.async_wait(asio::use_awaitable);
    error_code ignored;
    tls.next_layer().close(ignored);
}

} // namespace

std::string failure_text(std::string_view what, const error_code& ec) {
    std::string text(what);
    text += ": ";
    text += ec.message();
    if (ec.category() == boost::system::system_category() ||
        ec.category() == boost::system::generic_category()) {
        text += " (os error " + std::to_string(ec.value()) + ")";
    }
    return text;
}

std::expected<std::shared_ptr<SocketClient>, std::string>
SocketClient::create(const net::NetSetup& setup, SocketClientSettings settings) {
    return std::make_shared<SocketClient>(setup.user_agent, std::move(settings), setup.trust);
}

SocketClient::SocketClient(std::string user_agent, SocketClientSettings settings,
                           std::shared_ptr<const net::TrustStore> trust)
    : user_agent_(std::move(user_agent)), settings_(std::move(settings)), trust_(std::move(trust)) {
}

asio::ssl::context* SocketClient::tls_context() {
    std::call_once(context_once_, [this] {
        if (!trust_->ready()) {
            context_error_ = "cannot load the system's certificates";
            return;
        }
        asio::ssl::context context(asio::ssl::context::tls_client);
        if (!trust_->attach(context.native_handle())) {
            context_error_ = "cannot share the trust store with the socket client";
            return;
        }
        context.set_verify_mode(asio::ssl::verify_peer);
        // HTTP/1.1 only: the upgrade does not exist in HTTP/2.
        SSL_CTX_set_alpn_protos(context.native_handle(),
                                reinterpret_cast<const unsigned char*>("\x08http/1.1"), 9);
        context_.emplace(std::move(context));
    });
    return context_ ? &*context_ : nullptr;
}

// TCP connect and TLS set-up, the two sharing the connect limit.
asio::awaitable<std::expected<void, std::string>>
SocketClient::secure(TlsStream& tls, const asio::ip::tcp::resolver::results_type& endpoints,
                     const std::string& host, const std::string& bare_host) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer deadline(executor, settings_.connect_timeout);
    std::string_view step;
    auto outcome = co_await (connect_and_handshake(tls, endpoints, host, bare_host, step) ||
                             close_at(deadline, tls));
    if (outcome.index() == 1) {
        co_return std::unexpected("error sending request: " + std::string(step) +
                                  ": connection timed out");
    }
    if (auto ec = std::get<0>(outcome)) {
        std::string text = "error sending request: " + failure_text(step, ec);
        if (auto cause = verify_cause(tls); !cause.empty()) {
            text += ": " + cause;
        }
        co_return std::unexpected(std::move(text));
    }
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<OpenedSocket, std::string>>
SocketClient::open(url::Url start, std::vector<std::string> protocols,
                   std::shared_ptr<HandshakeAbort> abort) {
    auto executor = co_await asio::this_coro::executor;
    const std::string aborted = "aborted";
    if (auto refused = subprotocols_error(protocols)) {
        co_return std::unexpected(*refused);
    }
    std::vector<url::Url> previous{start};
    auto current = https_form(start);
    if (!current) {
        co_return std::unexpected("invalid url scheme");
    }

    for (;;) {
        // Whatever this round works on dies with it; so must the way to abort it.
        struct ClearAbort {
            HandshakeAbort& abort;
            ~ClearAbort() { abort.close_current = nullptr; }
        } clear_abort{*abort};
        std::string host(current->hostname());
        // IPv6 literals come bracketed from the parser; the resolver wants them bare.
        std::string bare_host = host;
        if (bare_host.starts_with('[')) {
            bare_host = bare_host.substr(1, bare_host.size() - 2);
        }
        std::uint16_t port = current->port().value_or(443);

        asio::ip::tcp::resolver resolver(executor);
        abort->close_current = [&resolver] { resolver.cancel(); };
        auto [ec, endpoints] =
            co_await resolver.async_resolve(bare_host, std::to_string(port), no_throw);
        if (ec) {
            co_return std::unexpected("error sending request: " + failure_text("dns error", ec));
        }

        if (abort->requested) {
            co_return std::unexpected(aborted);
        }
        auto* context = tls_context();
        if (!context) {
            co_return std::unexpected("error sending request: " + context_error_);
        }
        TlsStream tls(executor, *context);
        abort->close_current = [&tls] {
            error_code ignored;
            tls.next_layer().close(ignored);
        };
        if (auto secured = co_await secure(tls, endpoints, host, bare_host); !secured) {
            co_return std::unexpected(abort->requested ? aborted : secured.error());
        }

        // The upgrade exchange: our request, then the answer's head only. A refusal is known
        // from its status line and fields; its body, however long or slow, is never waited for.
        std::string host_field = host;
        if (current->port()) {
            host_field += ":" + std::to_string(*current->port());
        }
        const std::string key = make_websocket_key();
        auto request = upgrade_request({.host = host_field,
                                        .target = current->pathname() + current->search(),
                                        .key = key,
                                        .protocols = protocols,
                                        .user_agent = user_agent_});
        std::tie(ec, std::ignore) = co_await bhttp::async_write(tls, request, no_throw);
        if (abort->requested) {
            co_return std::unexpected(aborted);
        }
        if (ec) {
            co_return std::unexpected("error sending request: " + failure_text("write error", ec));
        }
        beast::flat_buffer received;
        bhttp::response_parser<bhttp::empty_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(net::RESPONSE_HEAD_LIMIT));
        std::tie(ec, std::ignore) =
            co_await bhttp::async_read_header(tls, received, parser, no_throw);
        if (abort->requested) {
            co_return std::unexpected(aborted);
        }
        if (ec) {
            co_return std::unexpected("error upgrading the connection: " + ec.message());
        }
        const auto& head = parser.get().base();
        unsigned status = head.result_int();
        if (auto location = head.find(bhttp::field::location);
            net::is_redirect(status) && location != head.end()) {
            if (auto next = url::parse(location->value(), &*current)) {
                if (auto refused = net::redirect_policy(*next, previous, settings_.api_origins)) {
                    co_return std::unexpected("error following redirect: " + *refused);
                }
                previous.push_back(*next);
                current = https_form(*next);
                if (!current) {
                    co_return std::unexpected("invalid url scheme");
                }
                continue;
            }
        }
        auto chosen = check_upgrade_answer(head, key, protocols);
        if (!chosen) {
            co_return std::unexpected(chosen.error());
        }

        // Hand the upgraded connection to the framing library, with what the server sent
        // after its answer still to be read.
        auto data = received.data();
        std::string after_answer(static_cast<const char*>(data.data()), data.size());
        auto ws =
            std::make_unique<WebSocket>(FrameLimitStream<GatherStream<HandoverStream<TlsStream>>>(
                GatherStream<HandoverStream<TlsStream>>(HandoverStream<TlsStream>(std::move(tls))),
                websocket_frame_limit));
        abort->close_current = [&ws] {
            error_code ignored;
            beast::get_lowest_layer(*ws).close(ignored);
        };
        ws->read_message_max(websocket_message_limit);
        ws->auto_fragment(false);
        auto& handover = ws->next_layer().next_layer().next_layer();
        ws->set_option(beast::websocket::stream_base::decorator(
            [&handover, after_answer](beast::websocket::request_type& req) {
                // The library's own request goes nowhere; it reads an answer to it, then the
                // connection's bytes.
                std::string answer = "HTTP/1.1 101 Switching Protocols\r\n"
                                     "Upgrade: websocket\r\n"
                                     "Connection: Upgrade\r\n"
                                     "Sec-WebSocket-Accept: " +
                                     websocket_accept_key(req[bhttp::field::sec_websocket_key]) +
                                     "\r\n\r\n";
                handover.start_handover(answer + after_answer);
            }));
        std::tie(ec) = co_await ws->async_handshake(host_field, "/", no_throw);
        handover.finish_handover();
        if (abort->requested) {
            co_return std::unexpected(aborted);
        }
        if (ec) {
            co_return std::unexpected("error upgrading the connection: " + ec.message());
        }
        co_return OpenedSocket{std::move(ws), std::move(*chosen)};
    }
}

} // namespace parvel::socket
