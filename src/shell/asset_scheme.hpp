#pragma once

#include <string_view>

namespace parvel::shell {

// The scheme the shell serves the web client under ("app://localhost/index.html"), and the host
// the Windows web view serves the same assets under ("https://app.localhost/index.html").
inline constexpr std::string_view asset_scheme = "app";
inline constexpr std::string_view asset_host = "app.localhost";

} // namespace parvel::shell
