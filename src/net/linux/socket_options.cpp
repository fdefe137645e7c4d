#include "net/socket_options.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace parvel::net {

void set_keepalive(std::intptr_t socket, std::chrono::seconds idle, std::chrono::seconds interval) {
    const int fd = static_cast<int>(socket);
    const int on = 1;
    const auto idle_s = static_cast<int>(idle.count());
    const auto interval_s = static_cast<int>(interval.count());
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
}

} // namespace parvel::net
