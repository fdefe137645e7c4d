// The shell's headers need the Windows types declared first.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "window/downloads.hpp"

namespace parvel::window {

std::optional<std::filesystem::path> downloads_folder() {
    PWSTR folder = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder != nullptr) {
        path.emplace(folder);
    }
    // Freed on failure too.
    ::CoTaskMemFree(folder);
    return path;
}

} // namespace parvel::window
