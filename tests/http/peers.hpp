#pragma once

// The loopback HTTP servers of tests/peers/http-server.mjs, started for a test and stopped
// with it.

#include <filesystem>
#include <string>

#include "support/programs.hpp"

namespace parvel::testing {

class PeerServers {
public:
    // Creates the test CA and certificates in `dir`, then starts the servers.
    explicit PeerServers(const std::filesystem::path& dir);

    int port(const std::string& name) const { return server_->ports().at(name).get<int>(); }
    // "https://127.0.0.1:<port>" of the named server.
    std::string origin(const std::string& name) const;
    // The API origins the bridge may reach: the HTTP/1.1 and the HTTP/2 server, plus the
    // untrusted, silent and closed ports (so their failures are network failures, not refusals)
    // and the raw and retiring servers.
    std::string api_origins() const;
    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<NodePeer> server_;
};

// nginx (tests/peers/nginx.mjs) in front of the "h1" server of `peers`, with the test
// certificates: "h1" and "h2" servers that retire a connection after `keepalive_requests`.
class NginxServers {
public:
    NginxServers(const PeerServers& peers, int keepalive_requests);
    std::string origin(const std::string& name) const;

private:
    std::unique_ptr<NodePeer> server_;
};

} // namespace parvel::testing
