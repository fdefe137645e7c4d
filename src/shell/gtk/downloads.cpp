// Web-view downloads: the application may choose the destination and hears when one ends.

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {
namespace {
// Marks a failed download on the object itself, so the flag lives as long as the download and
// needs no table in the shell.
constexpr const char* failed_key = "parvel-download-failed";
}

// Connects the handlers to each download as it starts; all receive the shell as their user data.
void GtkShell::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
}

// TRUE means the destination is settled here; FALSE leaves it to the engine.
gboolean GtkShell::on_decide_destination(WebKitDownload* download, const char* suggested,
                                         gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (!shell->handlers_.download_started) {
        return FALSE; // the engine's own choice
    }
    // The engine proposes a name only; without an answer it picks the folder itself.
    auto chosen = shell->handlers_.download_started(suggested ? suggested : "");
    if (!chosen) {
        return FALSE;
    }
    // The engine takes the destination as a file URI. The conversion fails for a path that is not
    // absolute, and the engine then chooses.
    GCharPtr uri(g_filename_to_uri(chosen->c_str(), nullptr, nullptr));
    if (!uri) {
        return FALSE;
    }
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void GtkShell::on_download_failed(WebKitDownload* download, GError*, gpointer) {
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
}

// WebKit emits "finished" after "failed" as well, so this runs once for either outcome and tells
// them apart by the mark.
void GtkShell::on_download_finished(WebKitDownload* download, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (!shell->handlers_.download_finished) {
        return;
    }
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    bool failed = g_object_get_data(G_OBJECT(download), failed_key) != nullptr;
    shell->handlers_.download_finished(uri ? uri : "", !failed);
}

} // namespace parvel::shell::gtk
