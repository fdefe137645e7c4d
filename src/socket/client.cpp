#include "socket/client.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include "core/base64.hpp"
#include "http/head.hpp"
#include "net/policy.hpp"

namespace parvel {
namespace {

namespace bhttp = beast::http;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;

bool visible_ascii(std::string_view value) {
    for (unsigned char c : value) {
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) {
            return false;
        }
    }
    return true;
}

bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    int idle = 30;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &idle, sizeof idle);
}

} // namespace

std::string websocket_accept_key(std::string_view key) {
    static constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string input(key);
    input += guid;
    std::uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    return base64_encode(digest);
}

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
SocketClient::create(SocketClientSettings settings) {
    asio::ssl::context context(asio::ssl::context::tls_client);
    error_code ec;
    context.set_default_verify_paths(ec);
    if (ec) {
        return std::unexpected(failure_text("cannot load the system's certificates", ec));
    }
    if (!settings.extra_ca_file.empty()) {
        context.load_verify_file(settings.extra_ca_file, ec);
        if (ec) {
            return std::unexpected(failure_text("cannot load " + settings.extra_ca_file, ec));
        }
    }
    context.set_verify_mode(asio::ssl::verify_peer);
    // HTTP/1.1 only: the upgrade does not exist in HTTP/2.
    SSL_CTX_set_alpn_protos(context.native_handle(),
                            reinterpret_cast<const unsigned char*>("\x08http/1.1"), 9);
    return std::make_shared<SocketClient>(std::move(settings), std::move(context));
}

SocketClient::SocketClient(SocketClientSettings settings, asio::ssl::context context)
    : settings_(std::move(settings)), context_(std::move(context)) {}

asio::awaitable<std::expected<OpenedSocket, std::string>>
SocketClient::open(url::Url start, std::vector<std::string> protocols,
                   std::shared_ptr<HandshakeAbort> abort) {
    auto executor = co_await asio::this_coro::executor;
    const std::string aborted = "aborted";
    std::vector<url::Url> previous{start};
    auto current = https_form(start);
    if (!current) {
        co_return std::unexpected("invalid url scheme");
    }
    std::string offered;
    for (const auto& p : protocols) {
        offered += offered.empty() ? p : ", " + p;
    }

    for (;;) {
        // Whatever this round works on dies with it; so must the way to abort it.
        struct ClearAbort {
            HandshakeAbort& abort;
            ~ClearAbort() { abort.close_current = nullptr; }
        } clear_abort{*abort};
        std::string host(current->hostname());
        // IPv6 literals come bracketed from the parser; the resolver wants them bare.
        std::string resolve_host = host;
        if (resolve_host.starts_with('[')) {
            resolve_host = resolve_host.substr(1, resolve_host.size() - 2);
        }
        std::uint16_t port = current->port().value_or(443);

        error_code ec;
        asio::ip::tcp::resolver resolver(executor);
        abort->close_current = [&resolver] { resolver.cancel(); };
        auto endpoints = co_await resolver.async_resolve(
            resolve_host, std::to_string(port), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return std::unexpected("error sending request: " + failure_text("dns error", ec));
        }

        if (abort->requested) {
            co_return std::unexpected(aborted);
        }
        TlsStream tls(executor, context_);
        abort->close_current = [&tls] {
            error_code ignored;
            tls.next_layer().close(ignored);
        };
        asio::steady_timer deadline(executor, settings_.connect_timeout);
        auto connected =
            co_await (asio::async_connect(tls.next_layer(), endpoints,
                                          asio::redirect_error(asio::use_awaitable, ec)) ||
                      deadline.async_wait(asio::use_awaitable));
        if (connected.index() == 1) {
            co_return std::unexpected(
                "error sending request: tcp connect error: connection timed out");
        }
        if (ec) {
            co_return std::unexpected("error sending request: " +
                                      failure_text("tcp connect error", ec));
        }
        tune(tls.next_layer());

        error_code not_an_address;
        asio::ip::make_address(resolve_host, not_an_address);
        if (not_an_address) {
            // The OpenSSL macro hides a C cast; call the control function it stands for.
            SSL_ctrl(tls.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(host.c_str()));
        }
        tls.set_verify_callback(asio::ssl::host_name_verification(resolve_host));
        co_await tls.async_handshake(asio::ssl::stream_base::client,
                                     asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return std::unexpected("error sending request: " +
                                      failure_text("tls handshake error", ec));
        }

        if (abort->requested) {
            co_return std::unexpected(aborted);
        }
        auto ws = std::make_unique<WebSocket>(
            FrameLimitStream<TlsStream>(std::move(tls), websocket_frame_limit));
        abort->close_current = [&ws] {
            error_code ignored;
            beast::get_lowest_layer(*ws).close(ignored);
        };
        ws->read_message_max(websocket_message_limit);
        ws->auto_fragment(false);
        const std::string user_agent = settings_.user_agent;
        ws->set_option(beast::websocket::stream_base::decorator(
            [offered, user_agent](beast::websocket::request_type& req) {
                // Our own header order: the framing library's fields, rearranged.
                std::string key(req[bhttp::field::sec_websocket_key]);
                std::string host_field(req[bhttp::field::host]);
                req.clear();
                req.set(bhttp::field::host, host_field);
                req.set(bhttp::field::connection, "Upgrade");
                req.set(bhttp::field::upgrade, "websocket");
                req.set(bhttp::field::sec_websocket_version, "13");
                req.set(bhttp::field::sec_websocket_key, key);
                if (!offered.empty()) {
                    req.set(bhttp::field::sec_websocket_protocol, offered);
                }
                req.set(bhttp::field::user_agent, user_agent);
                req.set(bhttp::field::accept, "*/*");
            }));

        std::string host_field = host;
        if (current->port()) {
            host_field += ":" + std::to_string(*current->port());
        }
        std::string target = current->pathname() + current->search();
        beast::websocket::response_type response;
        co_await ws->async_handshake(response, host_field, target,
                                     asio::redirect_error(asio::use_awaitable, ec));
        if (abort->requested) {
            co_return std::unexpected(aborted);
        }
        unsigned status = response.result_int();
        if (ec == beast::websocket::error::upgrade_declined) {
            auto location = response.find(bhttp::field::location);
            if (is_redirect(status) && location != response.end()) {
                auto next = url::parse(location->value(), &*current);
                if (next) {
                    if (auto refused =
                            net::redirect_policy(*next, previous, settings_.api_origins)) {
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
            // The same phrase table as the HTTP bridge's response heads.
            auto phrase = parvel::http::reason_phrase(status);
            std::string reason = phrase.empty() ? "<unknown status code>" : std::string(phrase);
            co_return std::unexpected("the server answered " + std::to_string(status) + " " +
                                      reason);
        }
        if (ec == beast::websocket::error::no_sec_accept ||
            ec == beast::websocket::error::bad_sec_accept) {
            co_return std::unexpected("the server answered with a wrong accept key");
        }
        if (ec) {
            co_return std::unexpected("error upgrading the connection: " + ec.message());
        }
        std::string chosen;
        if (auto it = response.find(bhttp::field::sec_websocket_protocol); it != response.end()) {
            std::string_view value = it->value();
            if (visible_ascii(value)) {
                chosen = value;
            }
        }
        bool agreed = chosen.empty() ? protocols.empty()
                                     : std::ranges::find(protocols, chosen) != protocols.end();
        if (!agreed) {
            co_return std::unexpected("unexpected subprotocol " + chosen);
        }
        co_return OpenedSocket{std::move(ws), std::move(chosen)};
    }
}

} // namespace parvel
