#pragma once

#include <string>

namespace parvel::updates {

// What the update service is told about this build, and how it names our installer.
struct Platform {
    std::string target;      // "linux", "windows"
    std::string arch;        // "x86_64"
    std::string bundle_type; // the installer kind this program was packaged as: "deb", "nsis"
};

// The Debian package on 64-bit x86 Linux.
[[nodiscard]] inline Platform linux_deb_x86_64() {
    return {"linux", "x86_64", "deb"};
}

// The NSIS installer on 64-bit Windows.
[[nodiscard]] inline Platform windows_nsis_x86_64() {
    return {"windows", "x86_64", "nsis"};
}

// This build's platform.
[[nodiscard]] inline Platform this_platform() {
#ifdef _WIN32
    return windows_nsis_x86_64();
#else
    return linux_deb_x86_64();
#endif
}

} // namespace parvel::updates
