#include <cstdlib>

#include "app/run.hpp"

namespace parvel {

std::expected<std::filesystem::path, std::string> default_data_dir(std::string_view identifier) {
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg) / identifier;
    }
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        return std::unexpected("the data folder cannot be found: HOME is not set");
    }
    return std::filesystem::path(home) / ".local" / "share" / identifier;
}

} // namespace parvel
