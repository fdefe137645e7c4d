#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The shell's headers need the Windows types declared first.
// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include "core/handle.hpp"
#include "core/windows/com_ptr.hpp"
#include "shell/shell.hpp"
#include "shell/win32/menu_bar.hpp"
#include "shell/win32/tray_icon.hpp"
#include "shell/win32/web_view.hpp"

namespace parvel::shell::win32 {

using com::ComPtr;

struct MainWindowEvents {
    std::function<void(WindowEvent)> window_event;
    // An action or check item of the menu bar was chosen, from the menu or by its accelerator.
    std::function<void(std::string_view id)> menu_item;
    // Takes reload() over when set (the shell brings back a view that is gone).
    std::function<void()> reload;
};

// The window `main`: a top-level frame with the menu bar, once there is one, above the web view,
// which fills the rest of the client area. Created hidden, at the configured size scaled for the
// monitor's DPI and centered on its work area, or where the window-state file puts it. A close
// request (the title bar, Alt+F4, the taskbar, the menu's close item) is always vetoed and
// reported; the application decides what follows. Main thread only.
class MainWindow final : public Window {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<MainWindow>, std::string>
    create(const WindowOptions& options, std::optional<MenuBar> menu_bar, MainWindowEvents events);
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
    // Full screen is the frame without its borders and menu bar over the whole monitor; leaving
    // it gives back the style, the menu bar and the placement it had, maximized included.
    void set_fullscreen(bool on) override;
    Status set_zoom(double factor) override;
    void reload() override;
    Status show_inspector() override;
    // The frame's size and position when neither maximized nor full screen, in the workspace
    // coordinates of the window placement, with the maximized and full-screen states.
    Status save_geometry() override;
    // The taskbar button's overlay icon; kept, and set again when the taskbar makes the button
    // anew (the window is shown, Explorer restarts).
    Status set_badge(const std::optional<Badge>& badge) override;

    [[nodiscard]] HWND handle() const { return window_; }
    void set_web_view(std::unique_ptr<WebView> view);
    [[nodiscard]] WebView* web_view() const { return web_view_.get(); }
    // A plain text in place of the web view, which is hidden until clear_message(); for when the
    // page cannot be shown.
    void show_message(std::string text);
    void clear_message();
    [[nodiscard]] const std::string& message() const { return message_; }
    // The web view's reload, whatever reload() is taken over by.
    void reload_page();
    // Replaces the menu bar (the first one changes the client area: the frame keeps its size).
    void set_menu_bar(MenuBar bar);
    [[nodiscard]] const MenuBar* menu_bar() const { return menu_bar_ ? &*menu_bar_ : nullptr; }

    // For the main loop: a key message of the frame that is a menu bar accelerator becomes the
    // item's command. True when it was.
    bool translate_accelerator(MSG& message);
    // A key pressed while the web view had the focus: true when it was the menu bar's
    // accelerator, or Alt+F4 (a close request), and was acted on.
    bool take_key(unsigned key, bool control, bool shift, bool alt);
    // A standard menu item's action on the frame or its web view.
    void run_standard(StandardItem item);
    // The title bar's drag, started from the page while its mouse button is down.
    void start_dragging() override;
    void toggle_maximize() override;

    // Public for make_unique; use create().
    struct Key {};
    MainWindow(Key, const WindowOptions& options, MainWindowEvents events);

private:
    struct FullScreen {
        LONG_PTR style = 0;
        LONG_PTR ex_style = 0;
        RECT normal{};
        bool maximized = false;
    };

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void command(UINT number);
    void emit(WindowEvent event);
    void layout();
    [[nodiscard]] SIZE frame_size(int client_width, int client_height, UINT dpi) const;
    // The configured size at the monitor's DPI, centered on its work area when `center`.
    void place_first(int width, int height, bool center);
    void restore_geometry();
    void load_icons(UINT dpi);
    Status apply_badge();

    std::filesystem::path geometry_file_;
    // Logical pixels.
    int min_width_ = 0;
    int min_height_ = 0;
    MainWindowEvents events_;
    HWND window_ = nullptr;
    core::Handle<HBRUSH, ::DeleteObject> background_;
    std::optional<MenuBar> menu_bar_;
    std::unique_ptr<WebView> web_view_;
    Icon big_icon_;
    Icon small_icon_;
    // Restored maximized while hidden: the first show maximizes it.
    bool maximize_on_show_ = false;
    std::optional<FullScreen> full_screen_;

    ComPtr<ITaskbarList3> taskbar_;
    UINT taskbar_button_created_ = 0;
    Icon badge_icon_;
    std::wstring badge_text_;
    std::string message_;
};

} // namespace parvel::shell::win32
