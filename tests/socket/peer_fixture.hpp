#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/programs.hpp"
#include "support/temp_dir.hpp"

namespace parvel::testing {

// The WebSocket test server (tests/peers/socket-server.mjs, Node's ws over TLS) with a test CA
// made for this run.
class SocketPeer {
public:
    SocketPeer();
    int port() const { return port_; }
    // Takes TCP connections and never answers, not even a TLS hello.
    int stall_port() const { return stall_port_; }
    std::string origin() const { return "https://localhost:" + std::to_string(port_); }
    std::string wss(std::string_view path) const {
        return "wss://localhost:" + std::to_string(port_) + std::string(path);
    }
    // A server whose certificate fails verification in the given way: "selfSigned",
    // "unknownCa", "wrongHost" or "expired".
    std::string bad_tls_wss(std::string_view kind) const {
        return "wss://localhost:" + std::to_string(bad_tls_.at(std::string(kind))) + "/echo";
    }
    std::string ca_file() const { return (dir_ / "ca.pem").string(); }
    LineProcess& process() { return server_->process(); }
    // The server's log lines of a kind ("upgrade", "closed") seen so far.
    std::vector<Json> log(std::string_view kind);

private:
    TempDir dir_;
    std::unique_ptr<NodePeer> server_;
    int port_ = 0;
    int stall_port_ = 0;
    std::map<std::string, int> bad_tls_;
};

} // namespace parvel::testing
