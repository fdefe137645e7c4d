#pragma once

#include <functional>
#include <string>

#include <gio/gio.h>

#include "shell/gtk/dbus_menu.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/status_notifier.hpp"
#include "shell/menu.hpp"

namespace parvel::shell::gtk {

// The tray icon as a StatusNotifierItem of our own over GDBus, with its menu over dbusmenu:
// it owns "org.kde.StatusNotifierItem-<pid>-1", exports the item and the menu, and registers
// with the StatusNotifierWatcher each time one appears on the bus. Without a bus or a watcher
// it still exists and keeps its state; it is then not shown. Main thread only.
class GtkTray final : public Tray {
public:
    struct Events {
        std::function<void(TrayClick)> click;
        std::function<void(std::string_view item)> chosen;
    };

    // `bus` may be null (no session bus): the tray then only keeps its state.
    GtkTray(GDBusConnection* bus, const TrayOptions& options, Events events);
    ~GtkTray() override;
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    Status set_icon(const Image& icon) override;
    Status set_menu(const Menu& menu) override;
    Status set_checked(std::string_view id, bool checked) override;
    [[nodiscard]] bool shown() const override { return registered_ && host_; }

private:
    static void on_item_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_item_property(GDBusConnection*, const char* sender, const char* path,
                                      const char* interface, const char* name, GError** error,
                                      gpointer self);
    static void on_menu_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_menu_property(GDBusConnection*, const char* sender, const char* path,
                                      const char* interface, const char* name, GError** error,
                                      gpointer self);
    static void on_name_acquired(GDBusConnection*, const char* name, gpointer self);
    static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner,
                                    gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
    static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
    static void on_host_answer(GObject* bus, GAsyncResult* result, gpointer self);
    static void on_watcher_signal(GDBusConnection*, const char* sender, const char* path,
                                  const char* interface, const char* signal, GVariant* parameters,
                                  gpointer self);

    void export_objects();
    void try_register();
    void ask_for_host();
    void emit(const char* path, std::string_view interface, const char* signal,
              GVariant* parameters = nullptr);

    GObjectPtr<GDBusConnection> bus_;
    ItemState state_;
    DbusMenu menu_;
    Events events_;
    std::string name_;

    // Cancelled on destruction, so no answer reaches a tray that is gone.
    GObjectPtr<GCancellable> cancel_;
    guint item_object_ = 0;
    guint menu_object_ = 0;
    guint owner_ = 0;
    guint watch_ = 0;
    guint host_signals_ = 0;
    bool name_acquired_ = false;
    bool watcher_present_ = false;
    bool registered_ = false;
    bool host_ = false;
};

} // namespace parvel::shell::gtk
