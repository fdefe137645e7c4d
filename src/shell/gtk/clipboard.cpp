// The clipboard: text only, read without a nested main loop.
//
// GTK's text calls (gtk_clipboard_set_text, gtk_clipboard_request_text) end the text at its
// first NUL, so the text goes as UTF-8 bytes with their length, under the UTF-8 targets; the
// text calls only read what an owner offers under other text targets alone.

#include <memory>

#include "core/utf8.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace parvel::shell::gtk {
namespace {

using ClipboardAnswer = std::move_only_function<void(std::expected<std::string, std::string>)>;

GtkClipboard* clipboard() {
    return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

GdkAtom utf8_target() {
    return gdk_atom_intern_static_string("UTF8_STRING");
}

GdkAtom utf8_mime_target() {
    return gdk_atom_intern_static_string("text/plain;charset=utf-8");
}

// Another program may offer bytes that are not UTF-8; the answer is JSON text.
std::string valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char32_t point : utf8::decode_lossy(bytes)) {
        utf8::append(text, point);
    }
    return text;
}

void answer_text(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<ClipboardAnswer> held(static_cast<ClipboardAnswer*>(data));
    if (text) {
        (*held)(std::string(text));
    } else {
        (*held)(std::unexpected("the clipboard holds no text"));
    }
}

void answer_contents(GtkClipboard* board, GtkSelectionData* selection, gpointer data) {
    gint length = 0;
    const guchar* bytes =
        selection ? gtk_selection_data_get_data_with_length(selection, &length) : nullptr;
    if (!bytes || length < 0) {
        // No UTF-8 target: the owner may still offer text under another one.
        gtk_clipboard_request_text(board, answer_text, data);
        return;
    }
    std::unique_ptr<ClipboardAnswer> held(static_cast<ClipboardAnswer*>(data));
    (*held)(valid_utf8({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)}));
}

void give_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto& text = *static_cast<const std::string*>(data);
    GdkAtom target = gtk_selection_data_get_target(selection);
    if (target == utf8_target() || target == utf8_mime_target()) {
        gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(text.data()),
                               static_cast<gint>(text.size()));
    } else {
        // Legacy encodings (STRING, COMPOUND_TEXT) cannot hold a NUL anyway.
        gtk_selection_data_set_text(selection, text.c_str(), static_cast<gint>(text.size()));
    }
}

void drop_text(GtkClipboard*, gpointer data) {
    delete static_cast<std::string*>(data);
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
    gtk_clipboard_request_contents(board, utf8_target(), answer_contents, owned.release());
}

Status GtkShell::write_clipboard(std::string_view text) {
    GtkClipboard* board = clipboard();
    if (!board) {
        return std::unexpected("the clipboard is not available");
    }
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto owned = std::make_unique<std::string>(text);
    const bool set = gtk_clipboard_set_with_data(board, targets, static_cast<guint>(count),
                                                 give_text, drop_text, owned.get()) != FALSE;
    gtk_target_table_free(targets, count);
    if (!set) {
        return std::unexpected("the clipboard could not be written");
    }
    // drop_text frees it when another owner takes the clipboard.
    static_cast<void>(owned.release());
    // Other programs can still read it after this one ends, where a clipboard manager runs.
    gtk_clipboard_set_can_store(board, nullptr, 0);
    gtk_clipboard_store(board);
    return {};
}

} // namespace parvel::shell::gtk
