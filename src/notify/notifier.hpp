#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::notify {

// One notification as the system's service gets it.
struct Shown {
    std::string tag; // note_tag of the note's id: the same id replaces, dismiss finds it
    // Both cleaned of control characters (strip_controls).
    std::string title;
    std::optional<std::string> body;
    // The label of the action that opens it, in the interface language.
    std::string action = "Open";
    bool silent = false;
    std::string launch_uri; // where a click leads
    std::string document;   // the toast document, for services that take one
};

enum class Permission { granted, denied };

[[nodiscard]] constexpr std::string_view permission_text(Permission p) {
    return p == Permission::granted ? "granted" : "denied";
}

// The system's notification service. Every call may block (it talks to the system), so the
// commands call it from the blocking pool; it is safe to call from several threads at once.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows (or replaces, by tag) a notification. The error is the system's text.
    [[nodiscard]] virtual std::expected<void, std::string> show(const Shown& shown) = 0;
    // Removes the notification of a tag; one that is gone already counts as removed.
    [[nodiscard]] virtual std::expected<void, std::string> dismiss(std::string_view tag) = 0;
    // Whether notifications of this program reach the user. Never fails.
    [[nodiscard]] virtual Permission permission() = 0;
    // Opens the desktop's notification settings; the error is the opener's text.
    [[nodiscard]] virtual std::expected<void, std::string> open_settings() = 0;
};

struct NotifierOptions {
    std::string app_id;   // "com.parvel.desktop": desktop entry, toast notifier id
    std::string app_name; // shown by the service as the sender
    // Where the service's notification ids of earlier runs are kept.
    std::filesystem::path data_dir;
    // A clicked notification's launch URI. Called on a thread of the notifier: post on.
    std::function<void(std::string)> on_activated;
};

// The platform's notification service (linux/, windows/).
[[nodiscard]] std::shared_ptr<Notifier> system_notifier(NotifierOptions options);

} // namespace parvel::notify
