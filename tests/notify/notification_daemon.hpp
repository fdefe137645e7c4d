#pragma once

// A notification daemon on the test's session bus: python3-dbusmock's notification template,
// started for a test and stopped with it, with the calls it recorded and the signals it can
// send.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace parvel::testing {

// One recorded Notify call.
struct NotifyCall {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::vector<std::string> hints; // the hint names
    bool suppress_sound = false;
    std::string desktop_entry;
    std::int32_t expire_timeout = 0;
};

class NotificationDaemon {
public:
    NotificationDaemon();
    // A daemon that lists only these capabilities (space-separated; "actions" for one that
    // renders bodies as plain text).
    explicit NotificationDaemon(const std::string& capabilities);
    ~NotificationDaemon();
    NotificationDaemon(const NotificationDaemon&) = delete;
    NotificationDaemon& operator=(const NotificationDaemon&) = delete;

    // Every Notify call so far, and the ids given to CloseNotification, oldest first.
    std::vector<NotifyCall> notify_calls();
    std::vector<std::uint32_t> close_calls();
    // Forgets what was recorded.
    void clear_calls();
    // Sends ActionInvoked(id, action).
    void invoke_action(std::uint32_t id, const std::string& action);
    // Sends NotificationClosed(id, 2): the user closed it.
    void close_by_user(std::uint32_t id);
    // Gives the daemon the "Inhibited" property with this value.
    void set_inhibited(bool on);

private:
    GVariant* call_mock(const char* method, GVariant* args, const char* reply_type);
    GDBusConnection* bus_ = nullptr;
    GSubprocess* process_ = nullptr;
    bool inhibited_added_ = false;
};

} // namespace parvel::testing

namespace parvel::testing {

// One recorded AddNotification call of the desktop's notification service.
struct DesktopNotification {
    std::string app_id;
    std::string id;
    std::string title;
    std::optional<std::string> body;
    std::string default_action;
    std::optional<std::string> default_target; // the action's string parameter
};

// The desktop's own notification service (org.gtk.Notifications) on the test's session bus:
// python3-dbusmock recording what it is asked. A click is the test's to make: the service would
// activate the application's action (see activate_action).
class DesktopNotifications {
public:
    DesktopNotifications();
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    std::vector<DesktopNotification> added();
    // The (app id, id) pairs given to RemoveNotification, oldest first.
    std::vector<std::pair<std::string, std::string>> removed();

private:
    GDBusConnection* bus_ = nullptr;
    GSubprocess* process_ = nullptr;
};

// What the service does on a click on a notification with a default action "app.NAME": calls
// ActivateAction(NAME, [target]) of org.freedesktop.Application at the application's id, which
// the bus starts first when nobody owns it. Answers the error text, empty on success.
std::string activate_action(const std::string& app_id, const std::string& action,
                            const std::string& target);

} // namespace parvel::testing
