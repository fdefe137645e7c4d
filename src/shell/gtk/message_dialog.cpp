#include <gtk/gtk.h>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {
namespace {

constexpr gint accept_response = 1;
constexpr gint cancel_response = 2;
using Answer = std::move_only_function<void(bool)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    if (*answer) {
        auto call = std::move(*answer);
        *answer = nullptr;
        call(response == accept_response);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

} // namespace

void GtkShell::show_message_dialog(const MessageDialog& dialog,
                                   std::move_only_function<void(bool)> answer) {
    GtkWindow* parent =
        window_ ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window_->web_view()))) : nullptr;
    GtkWidget* widget = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                             dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    if (!dialog.cancel.empty()) {
        gtk_dialog_add_button(GTK_DIALOG(widget), dialog.cancel.c_str(), cancel_response);
    }
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.accept.c_str(), accept_response);
    // Return answers with the safe button: with two, accepting is the one that throws work away.
    gtk_dialog_set_default_response(GTK_DIALOG(widget),
                                    dialog.cancel.empty() ? accept_response : cancel_response);
    // The answer lives as long as the dialog; closing it any other way answers false.
    auto owned = std::make_unique<Answer>(std::move(answer));
    g_object_set_data_full(G_OBJECT(widget), "parvel-answer", owned.get(), [](gpointer p) {
        std::unique_ptr<Answer> held(static_cast<Answer*>(p));
        if (*held) {
            (*held)(false);
        }
    });
    g_signal_connect(widget, "response", G_CALLBACK(on_response), owned.release());
    gtk_widget_show(widget);
}

} // namespace parvel::shell::gtk
