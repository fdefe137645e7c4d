#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The shell's header needs the Windows types declared first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "core/handle.hpp"
#include "shell/menu.hpp"
#include "shell/win32/menu_builder.hpp"
#include "shell/win32/rules/tray_entries.hpp"

// The tray icon in the Windows notification area: the icon's images made from the shell's RGBA
// images, the icon itself with the hidden window that receives its clicks, and the popup menu
// built from the tray menu.
namespace parvel::shell::win32 {

// An icon handle, destroyed with its owner.
using Icon = core::Handle<HICON, ::DestroyIcon>;

// An icon at the image's own size: a 32-bit top-down DIB section with premultiplied alpha and a
// monochrome mask clear where the image is.
[[nodiscard]] std::expected<Icon, std::string> make_icon(const Image& image);

// A popup menu handle, destroyed with its owner (its submenus with it).
using PopupMenu = OwnedMenu;

// The popup menu of the entries: their labels, check marks, greyed items, separators and
// submenus, each item answering its entry's command.
[[nodiscard]] std::expected<PopupMenu, std::string>
build_popup_menu(const TrayMenuEntries& entries);

// Shows the menu at `at` (screen coordinates) on behalf of `owner` and waits for the choice: the
// chosen item's id, nothing when the menu was dismissed. `owner` is brought to the foreground
// first, or the menu would not close when the user clicks elsewhere.
[[nodiscard]] std::expected<std::optional<std::string>, std::string>
show_tray_menu(HWND owner, const TrayMenuEntries& entries, POINT at);

// The icon in the notification area (NOTIFYICON_VERSION_4), with a hidden top-level window of its
// own that gets its clicks. A message-only window would do for the clicks but never receives the
// "TaskbarCreated" broadcast, on which the icon is added again after Explorer restarts. Without a
// notification area the icon still exists and keeps its image and tooltip; it is shown once one
// appears. Main thread only: the window's messages come through that thread's message loop.
class TrayIcon {
public:
    struct Events {
        // A left click or the keyboard's selection of the icon.
        std::function<void()> activate;
        // A right click or the context-menu key: where the menu is to appear, in screen
        // coordinates.
        std::function<void(POINT at)> context_menu;
    };

    // The message the icon's events come with, and the icon's id under the window.
    static constexpr UINT callback_message = WM_APP + 1;
    static constexpr UINT icon_id = 1;

    [[nodiscard]] static std::expected<std::unique_ptr<TrayIcon>, std::string>
    create(const Image& image, std::string_view tooltip, Events events);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    [[nodiscard]] Status set_image(const Image& image);
    // At most 127 UTF-16 units are shown; the rest is cut off.
    [[nodiscard]] Status set_tooltip(std::string_view tooltip);
    // Takes the icon out of the notification area for good (the quit path, before the program's
    // last messages); it is not added again after an Explorer restart. Destruction does it too.
    [[nodiscard]] Status remove();
    // Whether the notification area took the icon.
    [[nodiscard]] bool shown() const { return added_; }
    [[nodiscard]] HWND window() const { return window_; }

private:
    TrayIcon(Icon icon, std::wstring tooltip, Events events);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    [[nodiscard]] NOTIFYICONDATAW data(UINT flags) const;
    void add();

    Icon icon_;
    std::wstring tooltip_;
    Events events_;
    HWND window_ = nullptr;
    UINT taskbar_created_ = 0;
    bool added_ = false;
    bool removed_ = false;
};

} // namespace parvel::shell::win32
