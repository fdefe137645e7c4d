#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace parvel::test {

// A StatusNotifierWatcher for tests: owns org.kde.StatusNotifierWatcher on a bus, takes item
// registrations and says whether a host shows them. Runs on the thread-default main context.
class SniWatcher {
public:
    struct Registration {
        std::string service; // as the item gave it
        std::string sender;  // the item's unique connection name
    };

    SniWatcher(GDBusConnection* bus, bool host);
    ~SniWatcher();
    SniWatcher(const SniWatcher&) = delete;
    SniWatcher& operator=(const SniWatcher&) = delete;

    // The name is ours (false until the bus says so, and after it is lost).
    [[nodiscard]] bool owned() const { return owned_; }
    [[nodiscard]] const std::vector<Registration>& registrations() const { return registered_; }

    std::function<void()> on_owned;
    std::function<void(const Registration&)> on_registered;

private:
    static void on_call(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self);
    static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char* name, GError** error, gpointer self);
    static void on_acquired(GDBusConnection*, const char*, gpointer self);
    static void on_lost(GDBusConnection*, const char*, gpointer self);

    GDBusConnection* bus_;
    bool host_;
    guint object_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
    std::vector<Registration> registered_;
};

} // namespace parvel::test
