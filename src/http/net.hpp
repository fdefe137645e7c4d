#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "http/client.hpp"
#include "net/setup.hpp"

namespace parvel::http {

using net::user_agent;

// A pooled connection idle this long is closed (tests shorten it).
inline constexpr std::chrono::milliseconds IDLE_LIMIT = std::chrono::seconds(60);
// Connections to one host at once; beyond them requests wait for a free one. Over HTTP/2 one
// connection carries them all. Over HTTP/1.1 every request in flight holds a connection, so the
// cap must leave room for the long ones (long polls, large downloads, bodies the page has not
// read yet) beyond a browser's six, yet keep a burst from setting up hundreds of TLS sessions at
// once, which time out under load and cost about 0.8 MB each while pending.
inline constexpr std::size_t MAX_HOST_CONNECTIONS = 16;

struct PoolLimits {
    std::chrono::milliseconds idle_limit = IDLE_LIMIT;
    std::size_t max_host_connections = MAX_HOST_CONNECTIONS;
};

struct NetOptions {
    std::string user_agent;
    // A PEM file of extra trust anchors (loopback test servers); empty for none.
    std::string extra_ca_file;
    PoolLimits pool;
};

// The HTTP client, built once at start-up: the exchange client serves http_request. The
// WebSocket handshakes have a client of their own built from the same set-up.
class Net {
public:
    [[nodiscard]] static std::expected<std::shared_ptr<Net>, std::string>
    build(const net::NetSetup& setup, asio::any_io_executor waits, PoolLimits limits = {});
    // Builds a set-up of its own first, for programs that drive the HTTP bridge alone.
    [[nodiscard]] static std::expected<std::shared_ptr<Net>, std::string>
    build(const NetOptions& options, asio::any_io_executor waits);

    [[nodiscard]] Client& exchange_client() const { return *exchange_; }
    // Closes the exchange client (Client::close).
    void close() { exchange_->close(); }

private:
    std::unique_ptr<Client> exchange_;
};

} // namespace parvel::http
