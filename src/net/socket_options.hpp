#pragma once

#include <chrono>
#include <cstdint>

namespace parvel::net {

// TCP tuning both bridges apply to their connections. `socket` is the system's socket handle
// (a descriptor on Linux, a SOCKET on Windows). Each is best effort: a system that lacks the
// option keeps its own defaults, and the connection works as before.

// Keep-alive probes after `idle` without traffic, then every `interval` (turns keep-alive on).
void set_keepalive(std::intptr_t socket, std::chrono::seconds idle, std::chrono::seconds interval);

} // namespace parvel::net
