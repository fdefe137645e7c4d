#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace parvel::shell::gtk {

// The page's alert, confirm, prompt or leave-page question as a dialog of our own, titled
// `title`, modal to `parent`; the engine's own is titled with the page's address. It answers the
// engine when a button is pressed, or as a refusal when the window goes first. WebDriver's alert
// commands do not reach it (they only answer the engine's own dialog).
void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog, const std::string& title);

} // namespace parvel::shell::gtk
