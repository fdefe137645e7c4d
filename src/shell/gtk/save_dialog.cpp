#include <gtk/gtk.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {
namespace {

using Answer = std::move_only_function<void(SaveAnswer)>;

// The chooser's one answer. A choice that is not a local file (a location the portal gives as a
// URI only) cannot be written to, so it answers the dialog's error.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    SaveAnswer result = std::nullopt;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
        if (path) {
            result = std::filesystem::path(path.get());
        } else {
            result = std::unexpected("the chosen location is not a local file");
        }
    }
    // The dialog holds the last reference to itself once it has answered.
    g_object_unref(dialog);
    (*answer)(std::move(result));
}

} // namespace

// GtkFileChooserNative goes through the desktop portal where one runs, and falls back to GTK's
// own chooser elsewhere.
void GtkShell::show_save_dialog(const std::string& name, Answer answer) {
    GtkWindow* parent =
        window_ ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window_->web_view()))) : nullptr;
    // Without a title of our own the dialog is titled with the program's name, an identifier.
    const auto title = texts().save_title;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Answer(std::move(answer)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace parvel::shell::gtk
