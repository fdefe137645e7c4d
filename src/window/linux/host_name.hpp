#pragma once

#include <cstddef>
#include <string>

namespace parvel::window {

// A gethostname()-like query: fills the buffer with the NUL-terminated name, or fails (non-zero)
// when the name and its NUL do not fit.
using HostNameQuery = int (*)(char* buffer, std::size_t size);

// The host name by `query`, asked with room for the longest name Linux allows (HOST_NAME_MAX
// bytes) and its NUL; empty when the query fails.
std::string read_host_name(HostNameQuery query);

} // namespace parvel::window
