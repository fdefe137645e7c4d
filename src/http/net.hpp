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

struct NetOptions {
    std::string user_agent;
    // A PEM file of extra trust anchors (loopback test servers); empty for none.
    std::string extra_ca_file;
    // A pooled connection idle this long is closed (shortened by tests).
    std::chrono::milliseconds idle_limit = std::chrono::seconds(60);
};

// The HTTP client, built once at start-up: the exchange client serves http_request. The
// WebSocket handshakes have a client of their own built from the same set-up.
class Net {
public:
    [[nodiscard]] static std::expected<std::shared_ptr<Net>, std::string>
    build(const net::NetSetup& setup, asio::any_io_executor waits,
          std::chrono::milliseconds idle_limit = std::chrono::seconds(60));
    // Builds a set-up of its own first, for programs that drive the HTTP bridge alone.
    [[nodiscard]] static std::expected<std::shared_ptr<Net>, std::string>
    build(const NetOptions& options, asio::any_io_executor waits);

    Client& exchange_client() const { return *exchange_; }

private:
    std::unique_ptr<Client> exchange_;
};

} // namespace parvel::http
