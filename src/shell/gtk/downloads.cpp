// Web-view downloads: the application may choose the destination.

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {

void GtkShell::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

gboolean GtkShell::on_decide_destination(WebKitDownload* download, const char* suggested,
                                         gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // The engine proposes a name only; without an answer it picks the folder itself.
    auto chosen = shell->core_.handlers().download_started(suggested ? suggested : "");
    if (!chosen) {
        return FALSE;
    }
    GCharPtr uri(g_filename_to_uri(chosen->c_str(), nullptr, nullptr));
    if (!uri) {
        return FALSE;
    }
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

} // namespace parvel::shell::gtk
