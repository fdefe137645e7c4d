#include "window/linux/host_name.hpp"

#include <climits>
#include <unistd.h>

#include "window/desktop_state.hpp"

namespace parvel::window {

std::string read_host_name(HostNameQuery query) {
    char buf[HOST_NAME_MAX + 1] = {};
    // The whole buffer: glibc fails with ENAMETOOLONG unless the name's NUL fits as well.
    if (query(buf, sizeof buf) != 0) {
        return {};
    }
    buf[HOST_NAME_MAX] = '\0';
    return buf;
}

std::string system_host_name() {
    return read_host_name(::gethostname);
}

} // namespace parvel::window
