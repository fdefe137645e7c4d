#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/core.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/page_bridge.hpp"
#include "shell/shell.hpp"
#include "shell/task_queue.hpp"

namespace parvel::shell::gtk {

class MainWindow;
class GtkTray;

struct GtkShellOptions {
    // The single-instance key (a D-Bus name).
    std::string identifier;
    // Arguments without the program path.
    std::vector<std::string> launch_args;
    // Let a WebDriver session drive the main web view (test builds only).
    bool automation = false;
    // The web inspector and the page's console lines on standard error (development builds).
    bool developer_tools = false;
    // The page of a dev server on loopback the window loads instead of the built-in files (a
    // development run's --dev-url); its origin is then the web client's. Empty for the
    // built-in files.
    std::string dev_url;
    // An extra trust anchor (PEM) for the dev server's certificate, where it is https.
    std::string dev_ca_file;
};

// The shell on GTK 3 and WebKitGTK: a GLib main loop, the window `main` with its web view, the
// app's asset scheme that also carries the invoke transport (answered by the page bridge), and
// single instance over the session bus.
class GtkShell final : public Shell {
public:
    explicit GtkShell(GtkShellOptions options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    std::optional<int> hand_over_if_running() override;
    std::expected<int, std::string> run(std::move_only_function<Status()> setup) override;
    void exit(int code) override;
    bool drop_pending() override;
    void set_handlers(Handlers handlers) override;
    void post(std::move_only_function<void()> task) override;
    Window* main_window() override;
    std::expected<Window*, std::string> create_main_window(const WindowOptions& options) override;
    [[nodiscard]] const std::vector<std::string>& launch_args() const override {
        return core_.launch_args();
    }
    PageChannels& page() override { return page_; }
    void show_message_dialog(const MessageDialog& dialog,
                             std::move_only_function<void(bool)> answer) override;
    void show_save_dialog(const std::string& name,
                          std::move_only_function<void(SaveAnswer)> answer) override;
    Status set_app_menu(const Menu& menu) override;
    std::expected<Tray*, std::string> create_tray(const TrayOptions& options) override;
    Tray* tray() override;
    void read_clipboard(
        std::move_only_function<void(std::expected<std::string, std::string>)> answer) override;
    Status write_clipboard(std::string_view text) override;

    // The menu bar as GTK shows it, and choosing one of its items by id as a click would; for
    // end-to-end tests. Main thread.
    [[nodiscard]] Json menu_bar_json() const;
    [[nodiscard]] bool activate_app_menu_item(std::string_view id);
    // Whether the main window's web inspector is open (attached or in a window of its own).
    [[nodiscard]] bool inspector_open() const;

    // Called by the main window (main thread).
    [[nodiscard]] const Handlers& handlers() const { return core_.handlers(); }
    // The application's texts for the shell now.
    [[nodiscard]] ShellTexts texts() const { return core_.handlers().texts(); }
    void page_load_started();
    void page_uri_changed(const char* uri);
    // The session bus (the single-instance one when there is one), or null without a bus.
    [[nodiscard]] GDBusConnection* session_bus();

private:
    static gboolean drain_tasks(gpointer self);
    static void on_second_launch(GSimpleAction*, GVariant* parameter, gpointer self);
    static void on_activation_token(GSimpleAction*, GVariant* parameter, gpointer self);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_call_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
    static void on_post_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
    static gboolean on_tls_errors(WebKitWebView* view, const char* uri,
                                  GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                  gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, const char* suggested,
                                          gpointer self);

    // The desktop's requests through the application's bus name, handed over as launches.
    void hand_over(std::vector<std::string> args);
    static void on_open_link(GSimpleAction* action, GVariant* parameter, gpointer self);
    static void on_open(GApplication* application, GFile** files, gint count, const gchar* hint,
                        gpointer self);
    static void on_activate(GApplication* application, gpointer self);

    void release_single_instance();
    void ensure_context(const WindowOptions& options);
    void attach_app_menu();
    void handle_scheme_request(WebKitURISchemeRequest* request);
    void open_message_channels();
    // Before the window goes: its content manager may outlive it inside the engine.
    void disconnect_message_channels();
    [[nodiscard]] PageMessage page_message(JSCValue* value) const;
    void run_script(const std::string& script);

    GtkShellOptions options_;
    ShellCore core_;
    GObjectPtr<GApplication> application_;
    // The activation token the next second launch arrives with.
    std::optional<std::string> activation_token_;
    GMainLoop* loop_ = nullptr;

    GObjectPtr<WebKitWebContext> context_;
    // The dev server's certificate once allowed: failing again with it, the page keeps the
    // engine's error instead of loading again and again.
    GObjectPtr<GTlsCertificate> dev_certificate_;
    std::unique_ptr<MainWindow> window_;
    // The last menu bar set; a window created later gets it.
    std::optional<Menu> app_menu_;
    std::unique_ptr<GtkTray> tray_;
    GObjectPtr<GDBusConnection> bus_;
    bool bus_tried_ = false;

    TaskQueue tasks_;
    // While queued tasks run, the scripts they ask for gather here and go to the web view as
    // one evaluation when the batch is done: one trip to the web process for a burst of
    // channel messages instead of one each. Main thread.
    bool gathering_scripts_ = false;
    std::string gathered_scripts_;

    // Posts through the queue above and runs scripts in the window, so it is built after both.
    PageBridge page_;
};

} // namespace parvel::shell::gtk
