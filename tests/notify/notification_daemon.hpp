#pragma once

// A notification daemon on the test's session bus: python3-dbusmock's notification template,
// started for a test and stopped with it, with the calls it recorded and the signals it can
// send.

#include <cstdint>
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
