#include <climits>
#include <unistd.h>

#include "window/desktop_state.hpp"

namespace parvel::window {

std::string system_host_name() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        return {};
    }
    return buf;
}

} // namespace parvel::window
