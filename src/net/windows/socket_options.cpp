#include "net/socket_options.hpp"

// Winsock's extension headers need winsock2.h first.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

namespace parvel::net {

void set_keepalive(std::intptr_t socket, std::chrono::seconds idle, std::chrono::seconds interval) {
    // One control call turns keep-alive on with both times, in milliseconds; it has been there
    // since Windows 2000, where TCP_KEEPIDLE came only with Windows 10 1709.
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(std::chrono::milliseconds(idle).count());
    values.keepaliveinterval = static_cast<ULONG>(std::chrono::milliseconds(interval).count());
    DWORD returned = 0;
    (void)::WSAIoctl(static_cast<SOCKET>(socket), SIO_KEEPALIVE_VALS, &values, sizeof values,
                     nullptr, 0, &returned, nullptr, nullptr);
}

} // namespace parvel::net
