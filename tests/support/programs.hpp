#pragma once

// Helper programs the fixtures run: a program run to its end, the test certificates, and the
// Node servers of tests/peers.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "line_process.hpp"

namespace parvel::testing {

// Runs a program (looked up on PATH) to its end; its exit status, or -1.
int run_program(std::vector<std::string> args);

// Writes a throw-away test CA (ca.pem), a server certificate it signs for localhost and
// 127.0.0.1 (server.pem, server.key) and a self-signed one nobody trusts (untrusted.pem,
// untrusted.key) into `dir`. Throws when it cannot.
void make_test_certificates(const std::filesystem::path& dir);

// One of the Node servers in tests/peers, started for a test and stopped with it. A server
// writes its ports as the first JSON line, may write more lines after, and ends when its
// standard input does.
class NodePeer {
public:
    NodePeer(const std::string& script, std::vector<std::string> args);
    ~NodePeer();
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    // The first line: the ports the server listens on.
    const Json& ports() const { return ports_; }
    LineProcess& process() { return *process_; }

private:
    std::unique_ptr<LineProcess> process_;
    Json ports_;
};

} // namespace parvel::testing
