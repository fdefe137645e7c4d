// The clipboard: text only, read without a nested main loop.

#include <memory>

#include "shell/gtk/gtk_shell.hpp"

namespace parvel::shell::gtk {
namespace {

using ClipboardAnswer = std::move_only_function<void(std::expected<std::string, std::string>)>;

GtkClipboard* clipboard() {
    return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

} // namespace

void GtkShell::read_clipboard(ClipboardAnswer answer) {
    GtkClipboard* board = clipboard();
    if (!board) {
        answer(std::unexpected("the clipboard is not available"));
        return;
    }
    // The owner may be another program: GTK asks it and calls back from the main loop.
    auto owned = std::make_unique<ClipboardAnswer>(std::move(answer));
    gtk_clipboard_request_text(
        board,
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<ClipboardAnswer> held(static_cast<ClipboardAnswer*>(data));
            if (text) {
                (*held)(std::string(text));
            } else {
                (*held)(std::unexpected("the clipboard holds no text"));
            }
        },
        owned.release());
}

Status GtkShell::write_clipboard(std::string_view text) {
    GtkClipboard* board = clipboard();
    if (!board) {
        return std::unexpected("the clipboard is not available");
    }
    gtk_clipboard_set_text(board, text.data(), static_cast<gint>(text.size()));
    // Other programs can still read it after this one ends, where a clipboard manager runs.
    gtk_clipboard_store(board);
    return {};
}

} // namespace parvel::shell::gtk
