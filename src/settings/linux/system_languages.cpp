#include <glib.h>

#include "settings/settings.hpp"

namespace parvel {

// GLib derives the list from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in that order, with each
// name's less specific variants after it.
std::vector<std::string> system_ui_languages() {
    std::vector<std::string> out;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
        out.emplace_back(*name);
    }
    return out;
}

} // namespace parvel
