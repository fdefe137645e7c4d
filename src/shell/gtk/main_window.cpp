#include "shell/gtk/main_window.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gdk/gdkwayland.h>

#include "shell/geometry_file.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/process_age.hpp"
#include "shell/gtk/script_dialog.hpp"
#include "shell/gtk/window_icons.hpp"
#include "shell/page_rules.hpp"

namespace parvel::shell::gtk {
namespace {

// WebKitGTK slows a hidden page by itself (2.50: a 1 s interval stretches to 2 s, a 100 ms one to
// 1 s, and CSS animations stop). The web client must keep its socket and notifications going
// from the tray, so both are switched off for the main view.
void keep_hidden_page_running(WebKitWebView* view) {
    constexpr std::array<const char*, 2> names{"HiddenPageDOMTimerThrottling",
                                               "HiddenPageCSSAnimationSuspension"};
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (const char* name : names) {
        bool found = false;
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features, i);
            if (std::strcmp(webkit_feature_get_identifier(feature), name) == 0) {
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
                found = true;
            }
        }
        if (!found) {
            std::fprintf(stderr, "the web view has no feature %s: a hidden window may run slower\n",
                         name);
        }
    }
    webkit_feature_list_unref(features);
}

std::string html_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

MainWindow::MainWindow(GtkShell& shell, WebKitWebContext* context, const WindowOptions& options,
                       bool automation)
    : shell_(shell), geometry_file_(options.geometry_file) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_default_size(window_, options.width, options.height);
    GdkGeometry hints{};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (options.center) {
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    }
    set_icons();

    // A view that an automation session may drive must say so when it is built. Media plays
    // without a user gesture: the client's chime must sound in a window nobody clicked, as after
    // a start at login.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "is-controlled-by-automation", automation ? TRUE : FALSE,
                                         "website-policies", policies, nullptr));
    g_object_unref(policies);
    GdkRGBA background{options.background[0] / 255.0, options.background[1] / 255.0,
                       options.background[2] / 255.0, options.background[3] / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    if (!options.background_throttling) {
        keep_hidden_page_running(view_);
    }
    box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_box_pack_end(box_, GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(box_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(box_));
    accelerators_ = gtk_accel_group_new();
    gtk_window_add_accel_group(window_, accelerators_);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    // Before GTK's own handling, which matches accelerators in the active layout group only.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    // The engine drops a window.open made outside a click before "create" is emitted; the
    // application must see every request (an in-app path opens in this window), and "create"
    // refuses each one anyway.
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(view_), TRUE);
    if (automation) {
        g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    }
    g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    wayland_ = GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)));
    if (wayland_) {
        // GTK 3.24 draws the title bar itself on Wayland; its minimize button calls
        // gtk_window_iconify, which tells nobody. Its clicks are seen here before that call.
        // The signal exists once the class does; no button may have been made yet.
        button_class_ = g_type_class_ref(GTK_TYPE_BUTTON);
        minimize_hook_ = g_signal_add_emission_hook(g_signal_lookup("clicked", GTK_TYPE_BUTTON), 0,
                                                    on_button_clicked, this, nullptr);
    }
    restore_geometry();
}

void MainWindow::set_icons() {
    auto icons = load_window_icons();
    if (!icons) {
        g_warning("%s", icons.error().c_str()); // a window without an icon still works
        return;
    }
    GList* list = nullptr;
    for (const auto& icon : *icons) {
        list = g_list_append(list, icon.get());
    }
    gtk_window_set_icon_list(window_, list); // takes references of its own
    g_list_free(list);
}

MainWindow::~MainWindow() {
    if (minimize_hook_ != 0) {
        g_signal_remove_emission_hook(g_signal_lookup("clicked", GTK_TYPE_BUTTON), minimize_hook_);
    }
    if (button_class_) {
        g_type_class_unref(button_class_);
    }
    if (developer_tools_) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(view_), this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(accelerators_);
}

void MainWindow::set_menu_bar(GtkWidget* bar) {
    if (menu_bar_) {
        gtk_widget_destroy(menu_bar_); // its accelerators leave the group with it
    }
    menu_bar_ = bar;
    gtk_box_pack_start(box_, menu_bar_, FALSE, FALSE, 0);
    gtk_widget_show_all(menu_bar_);
}

void MainWindow::run_standard(StandardItem item) {
    auto edit = [this](const char* command) {
        webkit_web_view_execute_editing_command(view_, command);
    };
    switch (item) {
    case StandardItem::close_window:
        window_event(WindowEvent::close_requested); // as the title bar's close button
        break;
    case StandardItem::undo:
        edit(WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case StandardItem::redo:
        edit(WEBKIT_EDITING_COMMAND_REDO);
        break;
    case StandardItem::cut:
        edit(WEBKIT_EDITING_COMMAND_CUT);
        break;
    case StandardItem::copy:
        edit(WEBKIT_EDITING_COMMAND_COPY);
        break;
    case StandardItem::paste:
        edit(WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case StandardItem::select_all:
        edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case StandardItem::minimize:
        minimize();
        break;
    case StandardItem::maximize:
        toggle_maximize();
        break;
    }
}

void MainWindow::load(const std::string& uri) {
    start_uri_ = uri;
    gave_up_ = false;
    webkit_web_view_load_uri(view_, uri.c_str());
}

void MainWindow::show() {
    gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::hide() {
    wayland_minimized_ = false; // shown again, it is mapped anew
    gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::minimize() {
    note_minimized();
    gtk_window_iconify(window_);
}

void MainWindow::note_minimized() {
    // X servers report the minimized state (a window-state event follows); on Wayland only the
    // request is known, and it counts once the window is on the screen.
    if (!wayland_ || !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        return;
    }
    wayland_minimized_ = true;
    window_event(WindowEvent::resized);
}

void MainWindow::unminimize() {
    gtk_window_deiconify(window_); // also drops GTK's "minimize when mapped" mark
    if (wayland_minimized_) {
        // GTK 3.24 on Wayland cannot unminimize (xdg-shell has no request for it): a window
        // unmapped and mapped again is a new toplevel, which the compositor shows. It keeps its
        // size, and asks again for maximized or full screen as it was.
        wayland_minimized_ = false;
        gtk_widget_hide(GTK_WIDGET(window_));
        gtk_widget_show(GTK_WIDGET(window_));
    }
}

void MainWindow::focus() {
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
}

bool MainWindow::is_visible() const {
    return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

bool MainWindow::is_minimized() const {
    return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0 || wayland_minimized_;
}

bool MainWindow::is_fullscreen() const {
    return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void MainWindow::set_fullscreen(bool on) {
    if (on) {
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
}

Status MainWindow::set_zoom(double factor) {
    if (!(factor > 0)) {
        return std::unexpected("the zoom factor must be positive");
    }
    webkit_web_view_set_zoom_level(view_, factor);
    return {};
}

void MainWindow::reload() {
    if (gave_up_) {
        load(start_uri_); // the message is not the page: the user asks for the web client again
    } else {
        webkit_web_view_reload(view_);
    }
}

void MainWindow::web_process_ended() {
    auto texts = shell_.texts();
    std::fprintf(stderr, "%s\n",
                 texts.web_process_ended.empty() ? "the web process ended"
                                                 : texts.web_process_ended.c_str());
    if (gave_up_) {
        return; // the message's own process: nothing is loaded again until the user asks
    }
    if (process_ends_.on_end(std::chrono::steady_clock::now()) == WebProcessEnds::Action::reload) {
        // The entry page rather than the view's last URI: a fresh start of the client, which
        // runs the page-load reset like any other load.
        load(start_uri_);
        return;
    }
    show_gave_up_message();
}

void MainWindow::show_gave_up_message() {
    gave_up_ = true;
    auto texts = shell_.texts();
    // Plain text only, no script: the page's origin (about:blank) has no bridge.
    std::string html = "<!doctype html><meta charset=\"utf-8\"><title>Parvel</title>"
                       "<body style=\"font: 16px sans-serif; margin: 3em; max-width: 40em\">"
                       "<p id=\"web-process-gave-up\">" +
                       html_escaped(texts.web_process_gave_up) + "</p>";
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
    shell_.handlers().web_process_gave_up();
}

Status MainWindow::save_geometry() {
    if (geometry_file_.empty()) {
        return {};
    }
    shell::WindowGeometry now;
    gtk_window_get_position(window_, &now.x, &now.y);
    gtk_window_get_size(window_, &now.width, &now.height);
    now.maximized = gtk_window_is_maximized(window_) != FALSE;
    now.fullscreen = (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return shell::write_geometry_file(geometry_file_, shell::geometry_to_keep(normal_, now));
}

void MainWindow::restore_geometry() {
    if (geometry_file_.empty()) {
        return;
    }
    // Nothing stored, or nothing usable: the configured size, centered.
    auto geometry = shell::read_geometry_file(geometry_file_);
    if (!geometry) {
        return;
    }
    gtk_window_resize(window_, geometry->width, geometry->height);
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    gtk_window_move(window_, geometry->x, geometry->y);
    // Opened maximized or full screen, it still goes back to the stored size when it leaves them.
    normal_ = geometry;
    normal_->maximized = false;
    normal_->fullscreen = false;
    if (geometry->maximized) {
        gtk_window_maximize(window_);
    }
    if (geometry->fullscreen) {
        gtk_window_fullscreen(window_);
    }
}

void MainWindow::start_dragging() {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) {
        return;
    }
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

void MainWindow::toggle_maximize() {
    if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

void MainWindow::window_event(WindowEvent event) {
    shell_.handlers().window_event(event);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    // Closing never destroys the window: the application decides (it hides to the tray).
    static_cast<MainWindow*>(self)->window_event(WindowEvent::close_requested);
    return TRUE;
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // The size to go back to when the window leaves maximized or full screen.
    constexpr auto large = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    if ((window->state_ & large) == 0) {
        shell::WindowGeometry normal;
        gtk_window_get_position(window->window_, &normal.x, &normal.y);
        gtk_window_get_size(window->window_, &normal.width, &normal.height);
        window->normal_ = normal;
    }
    window->window_event(WindowEvent::resized);
    return FALSE;
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->state_ = event->new_window_state;
    window->window_event(WindowEvent::resized);
    return FALSE;
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // Focused, the window is on the screen again, however the compositor brought it back.
    window->wayland_minimized_ = false;
    window->window_event(WindowEvent::focused);
    return FALSE;
}

gboolean MainWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    return activate_accelerator(window->window_, window->accelerators_, *event) ? TRUE : FALSE;
}

gboolean MainWindow::on_button_clicked(GSignalInvocationHint*, guint, const GValue* values,
                                       gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    auto* button = GTK_WIDGET(g_value_get_object(&values[0]));
    GtkStyleContext* style = gtk_widget_get_style_context(button);
    if (gtk_widget_get_toplevel(button) == GTK_WIDGET(window->window_) &&
        gtk_style_context_has_class(style, "titlebutton") &&
        gtk_style_context_has_class(style, "minimize")) {
        window->note_minimized();
    }
    return TRUE; // stay connected
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    if (event == WEBKIT_LOAD_FINISHED) {
        report_first_load_finished();
    }
    if (event == WEBKIT_LOAD_STARTED) {
        window->shell_.page_load_started();
    } else if (event == WEBKIT_LOAD_FINISHED) {
        const char* uri = webkit_web_view_get_uri(view);
        window->shell_.handlers().page_load(PageLoad::finished, uri ? uri : "");
    }
}

void MainWindow::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
    static_cast<MainWindow*>(self)->shell_.page_uri_changed(webkit_web_view_get_uri(view));
}

bool MainWindow::allow_navigation(const std::string& uri) const {
    return shell_.handlers().navigation(uri);
}

void MainWindow::refuse_new_window(const std::string& uri) const {
    shell_.handlers().new_window(uri);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE; // responses: the engine shows what it can and downloads the rest
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    const auto modifiers = webkit_navigation_action_get_modifiers(action);
    const NavigationInput input{
        .link = webkit_navigation_action_get_navigation_type(action) ==
                WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        .button = webkit_navigation_action_get_mouse_button(action),
        .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
        .shift = (modifiers & GDK_SHIFT_MASK) != 0,
    };
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || asks_for_new_window(input)) {
        window->refuse_new_window(target);
        webkit_policy_decision_ignore(decision);
    } else if (window->allow_navigation(target)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static_cast<MainWindow*>(self)->refuse_new_window(uri ? uri : "");
    return nullptr; // never a second window
}

gboolean MainWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    show_script_dialog(window->window_, dialog, window->shell_.texts().page_dialog_title);
    return TRUE;
}

void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        return; // asked for by the program itself
    }
    static_cast<MainWindow*>(self)->web_process_ended();
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self) {
    // Only connected for automation: the session closing its window ends the application.
    static_cast<MainWindow*>(self)->shell_.exit(0);
}

} // namespace parvel::shell::gtk
