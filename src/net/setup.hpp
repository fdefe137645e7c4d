#pragma once

// What both bridges of the network share, built once at start-up: the identity the service
// sees on every request and every WebSocket handshake, and the trust configuration.

#include <expected>
#include <memory>
#include <string>

#include "net/trust.hpp"

namespace parvel::net {

// "Parvel/<version> (Linux)", or "(Windows)" there, so the service can tell the platforms apart.
[[nodiscard]] std::string user_agent();

struct NetSetup {
    std::string user_agent;
    std::shared_ptr<const TrustStore> trust; // never null

    // `extra_ca_file`: a PEM file of extra trust anchors (loopback test servers); empty for none.
    [[nodiscard]] static std::expected<NetSetup, std::string>
    build(std::string user_agent, const std::string& extra_ca_file);
};

} // namespace parvel::net
