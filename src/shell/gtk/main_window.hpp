#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/geometry.hpp"
#include "shell/shell.hpp"
#include "shell/web_process_rules.hpp"

namespace parvel::shell::gtk {

class GtkShell;

// The window `main`: a GtkWindow holding the menu bar, once there is one, above the web view that
// shows the web client. Created hidden; a close request is always vetoed and reported, the
// application decides what follows.
class MainWindow final : public Window {
public:
    MainWindow(GtkShell& shell, WebKitWebContext* context, const WindowOptions& options,
               bool automation);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void show() override;
    void hide() override;
    void minimize() override;
    void unminimize() override;
    void focus() override;
    [[nodiscard]] bool is_visible() const override;
    [[nodiscard]] bool is_minimized() const override;
    [[nodiscard]] bool is_fullscreen() const override;
    void set_fullscreen(bool on) override;
    Status set_zoom(double factor) override;
    void reload() override;
    Status save_geometry() override;
    Status set_badge(const std::optional<Badge>& badge) override;
    Status show_inspector() override;

    // Developer extras on, the inspector's state followed, and the page's console calls copied
    // to standard error. Before the first load.
    void enable_developer_tools();
    [[nodiscard]] bool inspector_open() const { return inspector_open_; }

    [[nodiscard]] WebKitWebView* web_view() const { return view_; }
    // Loads the web client's entry page.
    void load(const std::string& uri);
    void start_dragging() override;
    void toggle_maximize() override;
    // Replaces the menu bar (a floating reference, taken over) with `bar`.
    void set_menu_bar(GtkWidget* bar);
    [[nodiscard]] GtkWidget* menu_bar() const { return menu_bar_; }
    [[nodiscard]] GtkAccelGroup* accelerators() const { return accelerators_; }
    // A standard menu item's action on the window or its web view.
    void run_standard(StandardItem item);

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static gboolean on_button_clicked(GSignalInvocationHint*, guint, const GValue* values,
                                      gpointer self);
    static gboolean on_inspector_shown(WebKitWebInspector*, gpointer self);
    static void on_inspector_closed(WebKitWebInspector*, gpointer self);
    static void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer);

    void window_event(WindowEvent event);
    [[nodiscard]] bool allow_navigation(const std::string& uri) const;
    void refuse_new_window(const std::string& uri) const;
    void restore_geometry();
    void set_icons();
    void web_process_ended();
    void show_gave_up_message();
    // Wayland: what the compositor was asked, since it never says whether the window is
    // minimized.
    void note_minimized();

    GtkShell& shell_;
    std::filesystem::path geometry_file_;
    GtkWindow* window_ = nullptr;
    GtkBox* box_ = nullptr;
    GtkWidget* menu_bar_ = nullptr;
    GtkAccelGroup* accelerators_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // The web client's entry page, loaded again after the content process ends.
    std::string start_uri_;
    WebProcessEnds process_ends_;
    // The view shows the plain message instead of the page.
    bool gave_up_ = false;
    // Size and position while last neither maximized nor full screen.
    std::optional<shell::WindowGeometry> normal_;
    GdkWindowState state_ = GdkWindowState(0);
    // On Wayland: minimized by this program (its menu or GTK's title bar) and not shown since.
    bool wayland_ = false;
    bool wayland_minimized_ = false;
    gulong minimize_hook_ = 0;
    gpointer button_class_ = nullptr;
    bool developer_tools_ = false;
    bool inspector_open_ = false;
};

} // namespace parvel::shell::gtk
