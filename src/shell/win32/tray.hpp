#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/menu.hpp"
#include "shell/win32/rules/tray_entries.hpp"
#include "shell/win32/tray_icon.hpp"

namespace parvel::shell::win32 {

// The shell's tray icon on the notification area: a left click (released) is reported as a
// click, a right click opens the tray menu, whose chosen item is reported by its id. Main thread
// only.
class Win32Tray final : public Tray {
public:
    struct Events {
        std::function<void(TrayClick)> click;
        std::function<void(std::string_view item)> chosen;
    };

    [[nodiscard]] static std::expected<std::unique_ptr<Win32Tray>, std::string>
    create(const TrayOptions& options, Events events);

    Status set_icon(const Image& icon) override;
    Status set_menu(const Menu& menu) override;
    Status set_checked(std::string_view id, bool checked) override;
    [[nodiscard]] bool shown() const override { return icon_->shown(); }

    // The window the icon's events come to, and the popup menu's entries as they are now.
    [[nodiscard]] HWND window() const { return icon_->window(); }
    [[nodiscard]] const TrayMenuEntries& entries() const { return entries_; }

    // Public for make_unique; use create().
    struct Key {};
    Win32Tray(Key, Menu menu, Events events);

private:
    void open_menu(POINT at);

    Menu menu_;
    TrayMenuEntries entries_;
    Events events_;
    std::unique_ptr<TrayIcon> icon_;
};

} // namespace parvel::shell::win32
