#pragma once

// The loopback servers of tests/peers in a temporary folder of their own, as the HTTP benchmarks
// run against them.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>

#include "peers.hpp"

namespace parvel::bench {

// Starts the servers in a fresh temporary folder, runs `body` with them and removes the folder.
// The exit status for main(): 0, or 1 when the body threw (its message on standard error).
inline int
with_peers(const std::function<void(testing::PeerServers&, const std::filesystem::path&)>& body) {
    char dir_template[] = "/tmp/parvel-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) {
        std::perror("cannot make a temporary folder");
        return 1;
    }
    std::filesystem::path dir = dir_template;
    int status = 0;
    try {
        testing::PeerServers peers(dir);
        body(peers, dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}

} // namespace parvel::bench
