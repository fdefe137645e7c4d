#include "shell/gtk/script_dialog.hpp"

#include <glib/gi18n.h>

namespace parvel::shell::gtk {
namespace {

// The engine's dialog, answered once: by the buttons, or unanswered when the window goes.
struct Pending {
    WebKitScriptDialog* dialog;
    GtkEntry* entry = nullptr;
    bool answered = false;
};

void finish(Pending* pending) {
    if (!pending->answered) {
        pending->answered = true;
        webkit_script_dialog_close(pending->dialog);
        webkit_script_dialog_unref(pending->dialog);
    }
}

void on_response(GtkDialog* widget, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    const bool ok = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(pending->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(pending->dialog, ok ? TRUE : FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        if (ok) { // a cancelled prompt answers null
            webkit_script_dialog_prompt_set_text(pending->dialog,
                                                 gtk_entry_get_text(pending->entry));
        }
        break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        break;
    }
    finish(pending);
    gtk_widget_destroy(GTK_WIDGET(widget));
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    finish(pending);
    delete pending;
}

} // namespace

void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog, const std::string& title) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* widget = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
        webkit_script_dialog_get_message(dialog));
    if (!title.empty()) {
        gtk_window_set_title(GTK_WINDOW(widget), title.c_str());
    }
    // GTK's own button labels, in the language of its translations.
    if (asks) {
        gtk_dialog_add_button(GTK_DIALOG(widget), g_dgettext("gtk30", "_Cancel"),
                              GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(widget), g_dgettext("gtk30", "_OK"), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);

    auto* pending = new Pending{.dialog = webkit_script_dialog_ref(dialog)};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        pending->entry = GTK_ENTRY(gtk_entry_new());
        const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
        gtk_entry_set_text(pending->entry, text ? text : "");
        gtk_entry_set_activates_default(pending->entry, TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
        gtk_box_pack_end(GTK_BOX(area), GTK_WIDGET(pending->entry), FALSE, FALSE, 0);
        gtk_widget_show(GTK_WIDGET(pending->entry));
    }
    g_signal_connect(widget, "response", G_CALLBACK(on_response), pending);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), pending);
    gtk_widget_show(widget);
}

} // namespace parvel::shell::gtk
