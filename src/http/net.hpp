#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "http/client.hpp"

namespace parvel::http {

// "Parvel/<version> (Linux)", or "(Windows)" there, so the service can tell the platforms apart.
std::string user_agent();

struct NetOptions {
    std::string user_agent;
    // A PEM file of extra trust anchors (loopback test servers); empty for none.
    std::string extra_ca_file;
    // A pooled connection idle this long is closed (shortened by tests).
    std::chrono::milliseconds idle_limit = std::chrono::seconds(60);
    // Connections to one host at once; beyond them requests wait for a free one. Over HTTP/2 one
    // connection carries them all. Over HTTP/1.1 every request in flight holds a connection, so
    // the cap must leave room for the long ones (long polls, large downloads, bodies the page
    // has not read yet) beyond a browser's six, yet keep a burst from setting up hundreds of TLS
    // sessions at once, which time out under load and cost about 0.8 MB each while pending.
    std::size_t max_host_connections = 16;
};

// The two HTTP clients, built once at start-up: the exchange client serves http_request, the
// socket client (HTTP/1.1 only, for upgradable connections) the WebSocket handshakes.
class Net {
public:
    static std::expected<std::shared_ptr<Net>, std::string> build(const NetOptions& options,
                                                                  asio::any_io_executor waits);

    Client& exchange_client() const { return *exchange_; }
    Client& socket_client() const { return *socket_; }

private:
    std::unique_ptr<Client> exchange_;
    std::unique_ptr<Client> socket_;
};

} // namespace parvel::http
