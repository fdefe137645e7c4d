#pragma once

// What the kernel tells of this process in /proc, as tests and benchmarks read it: the client's
// connections in the machine's IPv4 TCP socket table, and the process's memory figures.

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace parvel::testing {

// The TCP states of the sockets whose remote port is `port` (the client ends of connections to
// that server), as the kernel lists them: "01" established, "08" close-wait. Sockets in
// TIME-WAIT ("06") are left out: a closed socket waiting out that state holds nothing.
inline std::vector<std::string> client_sockets(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // column names
    std::vector<std::string> states;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        auto colon = remote.find(':');
        if (colon != std::string::npos &&
            std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state != "06") {
            states.push_back(state);
        }
    }
    return states;
}

// How many of those sockets hold a connection: connecting ("02"), established, or closed by the
// server only. One this side has closed may linger a moment while the server answers its close.
inline std::size_t held_connections(int port) {
    std::size_t n = 0;
    for (const auto& state : client_sockets(port)) {
        n += state == "01" || state == "02" || state == "08" ? 1 : 0;
    }
    return n;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it is missing.
inline long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Starts this process's peak resident size ("VmHWM") afresh at its current size.
inline void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace parvel::testing
