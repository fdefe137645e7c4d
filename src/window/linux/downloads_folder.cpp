#include <glib.h>

#include "window/downloads.hpp"

namespace parvel::window {

std::optional<std::filesystem::path> downloads_folder() {
    // From the XDG user folders; GLib answers nothing when none is set up for downloads.
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

} // namespace parvel::window
