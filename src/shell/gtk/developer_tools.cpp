// The web inspector and the page's console on standard error, for development builds.

#include <cstdio>

#include "shell/console_line.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {
namespace {

constexpr const char* console_handler = "parvelConsole";

// WebKitGTK 4.1 no longer tells the application about console messages (the view's
// "console-message" signal is gone), so the console methods are wrapped: each call still reaches
// the console, and its level and text are posted to the handler above. The handler and the
// originals are captured before the page's scripts run.
constexpr const char* console_script = R"js((() => {
  const handler = window.webkit?.messageHandlers?.parvelConsole;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const text = (value) => {
    if (typeof value === "string") return value;
    if (value instanceof Error) return value.stack ? `${value}\n${value.stack}` : String(value);
    try {
      const json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch {
      return String(value);
    }
  };
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    const original = console[level];
    console[level] = function (...args) {
      try {
        post([level, args.map(text).join(" ")]);
      } catch {}
      return original.apply(this, args);
    };
  }
})();)js";

std::string string_at(JSCValue* array, guint index) {
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    std::string out;
    if (jsc_value_is_string(item)) {
        gchar* text = jsc_value_to_string(item);
        out = text;
        g_free(text);
    }
    g_object_unref(item);
    return out;
}

} // namespace

void MainWindow::enable_developer_tools() {
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    g_signal_connect(inspector, "open-window", G_CALLBACK(on_inspector_shown), this);
    g_signal_connect(inspector, "attach", G_CALLBACK(on_inspector_shown), this);
    g_signal_connect(inspector, "closed", G_CALLBACK(on_inspector_closed), this);
    developer_tools_ = true;

    // The view's own content manager: a message on it comes from this view and no other.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_connect(content, "script-message-received::parvelConsole",
                     G_CALLBACK(on_console_message), this);
    if (!webkit_user_content_manager_register_script_message_handler(content, console_handler)) {
        g_warning("the console handler could not be registered: no console on standard error");
        return;
    }
    WebKitUserScript* script =
        webkit_user_script_new(console_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

Status MainWindow::show_inspector() {
    if (!developer_tools_) {
        return std::unexpected("the inspector is off in this build");
    }
    webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
    return {};
}

gboolean MainWindow::on_inspector_shown(WebKitWebInspector*, gpointer self) {
    static_cast<MainWindow*>(self)->inspector_open_ = true;
    return FALSE; // the engine opens it as usual
}

void MainWindow::on_inspector_closed(WebKitWebInspector*, gpointer self) {
    static_cast<MainWindow*>(self)->inspector_open_ = false;
}

void MainWindow::on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_array(value)) {
        return;
    }
    std::string line = console_line(string_at(value, 0), string_at(value, 1));
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool GtkShell::inspector_open() const {
    return window_ && window_->inspector_open();
}

} // namespace parvel::shell::gtk
