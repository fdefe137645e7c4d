#pragma once

// The loopback servers of tests/peers, started for a test and stopped with it.

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace parvel::testing {

// Runs a program (looked up on PATH) to its end; its exit status, or -1.
int run_program(std::vector<std::string> args);

class PeerServers {
public:
    // Creates the test CA and certificates in `dir`, then starts the servers.
    explicit PeerServers(const std::filesystem::path& dir);
    ~PeerServers();
    PeerServers(const PeerServers&) = delete;
    PeerServers& operator=(const PeerServers&) = delete;

    int port(const std::string& name) const { return ports_.at(name).get<int>(); }
    // "https://127.0.0.1:<port>" of the named server.
    std::string origin(const std::string& name) const;
    // The API origins the bridge may reach: the HTTP/1.1 and the HTTP/2 server, plus the
    // untrusted, silent and closed ports (so their failures are network failures, not refusals)
    // and the raw server.
    std::string api_origins() const;
    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }

private:
    std::filesystem::path dir_;
    Json ports_;
    int pid_ = -1;
    int in_fd_ = -1;
};

} // namespace parvel::testing
