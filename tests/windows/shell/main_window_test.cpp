// The frame window `main` without its web view (there is no engine under Wine): its first
// placement, the stored geometry, the minimum size, showing and hiding, full screen, close
// requests, the menu bar's commands and the window-state record.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The shell headers need the Windows types declared first.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <gtest/gtest.h>

#include "menu/menus.hpp"
#include "shell/geometry_file.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/rules/accelerator.hpp"
#include "support/temp_dir.hpp"
#include "window/badge_images.hpp"
#include "windows/shell/helpers.hpp"

namespace parvel::shell::win32 {
namespace {

using shell::WindowGeometry;

RECT window_rect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

SIZE client_size(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT normal_rect(HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    return placement.rcNormalPosition;
}

MONITORINFO monitor_of(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor;
}

bool same(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

std::string text(const RECT& r) {
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + " at " +
           std::to_string(r.left) + "," + std::to_string(r.top);
}

RECT rect_of(const WindowGeometry& g) {
    return {g.x, g.y, g.x + g.width, g.y + g.height};
}

class WindowsMainWindow : public ::testing::Test {
protected:
    void SetUp() override { com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override {
        window_.reset();
        if (com_) {
            CoUninitialize();
        }
    }

    // The frame with the application's English menu bar, its events recorded.
    MainWindow& make(WindowOptions options = test::frame_options(), bool menu_bar = true) {
        std::optional<MenuBar> bar;
        if (menu_bar) {
            auto built = MenuBar::build(menu::app_menu(texts_for(Language::en), false));
            EXPECT_TRUE(built) << built.error();
            bar = std::move(*built);
        }
        auto made = MainWindow::create(
            options, std::move(bar),
            {.window_event = [this](WindowEvent event) { events_.push_back(event); },
             .menu_item = [this](std::string_view id) { items_.emplace_back(id); }});
        if (!made) {
            throw std::runtime_error("the frame is not made: " + made.error());
        }
        window_ = std::move(*made);
        return *window_;
    }

    [[nodiscard]] std::filesystem::path geometry_file() const {
        return dir_ / ".window-state.json";
    }

    WindowOptions with_geometry_file() const {
        WindowOptions options = test::frame_options();
        options.geometry_file = geometry_file();
        return options;
    }

    [[nodiscard]] bool saw(WindowEvent event) const {
        return std::ranges::find(events_, event) != events_.end();
    }

    testing::TempDir dir_;
    bool com_ = false;
    std::unique_ptr<MainWindow> window_;
    std::vector<WindowEvent> events_;
    std::vector<std::string> items_;
};

TEST_F(WindowsMainWindow, OpensHiddenCenteredAtTheScaledSize) {
    MainWindow& window = make(with_geometry_file());
    const HWND frame = window.handle();
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_EQ(window.is_visible(), false);
    wchar_t title[64] = {};
    GetWindowTextW(frame, title, static_cast<int>(std::size(title)));
    EXPECT_STREQ(title, L"Parvel");
    // The client area below the menu bar is the configured size at the monitor's DPI.
    ASSERT_NE(GetMenu(frame), nullptr);
    const UINT dpi = GetDpiForWindow(frame);
    const SIZE client = client_size(frame);
    EXPECT_EQ(client.cx, MulDiv(1280, static_cast<int>(dpi), 96));
    EXPECT_EQ(client.cy, MulDiv(820, static_cast<int>(dpi), 96));
    // The frame around it is centered on the work area.
    const RECT frame_rect = window_rect(frame);
    const RECT work = monitor_of(frame).rcWork;
    const int width = frame_rect.right - frame_rect.left;
    const int height = frame_rect.bottom - frame_rect.top;
    EXPECT_EQ(frame_rect.left - work.left, (work.right - work.left - width) / 2)
        << text(frame_rect);
    EXPECT_EQ(frame_rect.top - work.top, (work.bottom - work.top - height) / 2) << text(frame_rect);
    // The program's icon, from its resources.
    EXPECT_NE(SendMessageW(frame, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(frame, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(WindowsMainWindow, RestoresTheStoredGeometry) {
    struct Case {
        const char* name;
        WindowGeometry stored;
    };
    const Case cases[] = {
        {"normal", {120, 90, 1100, 700, false, false}},
        {"maximized", {60, 40, 1050, 720, true, false}},
        {"full_screen", {100, 70, 1000, 710, false, true}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(shell::write_geometry_file(geometry_file(), c.stored)) << c.name;
        MainWindow& window = make(with_geometry_file());
        const HWND frame = window.handle();
        // Still hidden, at the stored place, in the stored state.
        EXPECT_FALSE(IsWindowVisible(frame)) << c.name;
        EXPECT_EQ(window.is_fullscreen(), c.stored.fullscreen) << c.name;
        window.show();
        EXPECT_EQ(IsZoomed(frame) != FALSE, c.stored.maximized) << c.name;
        if (c.stored.fullscreen) {
            EXPECT_TRUE(same(window_rect(frame), monitor_of(frame).rcMonitor))
                << c.name << ": " << text(window_rect(frame));
            window.set_fullscreen(false);
        }
        EXPECT_TRUE(same(normal_rect(frame), rect_of(c.stored)))
            << c.name << ": " << text(normal_rect(frame));
        if (!c.stored.maximized) {
            EXPECT_TRUE(same(window_rect(frame), rect_of(c.stored)))
                << c.name << ": " << text(window_rect(frame));
        }
        window_.reset();
    }
}

TEST_F(WindowsMainWindow, AnUnusableRecordOpensCentered) {
    testing::write_file(geometry_file(), R"({"x": 10, "y": 10, "width": 0, "height": 700,)");
    MainWindow& window = make(with_geometry_file());
    const RECT frame_rect = window_rect(window.handle());
    const RECT work = monitor_of(window.handle()).rcWork;
    EXPECT_EQ(frame_rect.left - work.left,
              (work.right - work.left - (frame_rect.right - frame_rect.left)) / 2);
    EXPECT_EQ(client_size(window.handle()).cx,
              MulDiv(1280, static_cast<int>(GetDpiForWindow(window.handle())), 96));
}

TEST_F(WindowsMainWindow, SaveGeometryWritesARecordThatParsesBack) {
    MainWindow& window = make(with_geometry_file());
    const HWND frame = window.handle();
    window.show();
    SetWindowPos(frame, nullptr, 150, 100, 1200, 760, SWP_NOZORDER | SWP_NOACTIVATE);
    struct Step {
        const char* name;
        std::function<void()> act;
        WindowGeometry expected;
    };
    const Step steps[] = {
        {"normal", [] {}, {150, 100, 1200, 760, false, false}},
        // Maximized, or minimized from there, it keeps the size to go back to.
        {"maximized", [&] { ShowWindow(frame, SW_MAXIMIZE); }, {150, 100, 1200, 760, true, false}},
        {"minimized_from_maximized",
         [&] { window.minimize(); },
         {150, 100, 1200, 760, true, false}},
        {"restored_to_maximized", [&] { window.unminimize(); }, {150, 100, 1200, 760, true, false}},
        {"full_screen_from_maximized",
         [&] { window.set_fullscreen(true); },
         {150, 100, 1200, 760, true, true}},
        {"left_full_screen",
         [&] { window.set_fullscreen(false); },
         {150, 100, 1200, 760, true, false}},
        {"restored", [&] { ShowWindow(frame, SW_RESTORE); }, {150, 100, 1200, 760, false, false}},
        {"full_screen", [&] { window.set_fullscreen(true); }, {150, 100, 1200, 760, false, true}},
    };
    for (const Step& step : steps) {
        step.act();
        test::pump();
        ASSERT_TRUE(window.save_geometry()) << step.name;
        EXPECT_EQ(shell::read_geometry_file(geometry_file()), step.expected) << step.name;
    }
    // Without a file, nothing is written and nothing fails.
    MainWindow& nowhere = make();
    EXPECT_TRUE(nowhere.save_geometry());
}

TEST_F(WindowsMainWindow, CannotBeMadeSmallerThanTheMinimum) {
    MainWindow& window = make();
    const HWND frame = window.handle();
    window.show();
    SetWindowPos(frame, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
    const int dpi = static_cast<int>(GetDpiForWindow(frame));
    const SIZE client = client_size(frame);
    EXPECT_EQ(client.cx, MulDiv(960, dpi, 96));
    EXPECT_EQ(client.cy, MulDiv(640, dpi, 96));
    // No maximum.
    SetWindowPos(frame, nullptr, 0, 0, 1390, 990, SWP_NOZORDER);
    EXPECT_TRUE(same(window_rect(frame), RECT{0, 0, 1390, 990})) << text(window_rect(frame));
}

TEST_F(WindowsMainWindow, ShowsHidesMinimizesAndRestores) {
    MainWindow& window = make();
    window.show();
    window.focus();
    test::pump();
    EXPECT_EQ(window.is_visible(), true);
    EXPECT_EQ(window.is_minimized(), false);
    EXPECT_EQ(window.is_fullscreen(), false);
    EXPECT_TRUE(saw(WindowEvent::focused));

    events_.clear();
    window.minimize();
    test::pump();
    EXPECT_EQ(window.is_minimized(), true);
    // Still shown, as a taskbar button.
    EXPECT_EQ(window.is_visible(), true);
    EXPECT_TRUE(saw(WindowEvent::resized));

    events_.clear();
    window.unminimize();
    test::pump();
    EXPECT_EQ(window.is_minimized(), false);
    EXPECT_TRUE(saw(WindowEvent::resized));

    window.hide();
    EXPECT_EQ(window.is_visible(), false);
    // Hidden while minimized, shown again: still minimized until restored.
    window.show();
    window.minimize();
    window.hide();
    window.show();
    EXPECT_EQ(window.is_minimized(), true);
    window.unminimize();
    EXPECT_EQ(window.is_minimized(), false);
}

TEST_F(WindowsMainWindow, FullScreenCoversTheMonitorAndGivesTheFrameBack) {
    MainWindow& window = make();
    const HWND frame = window.handle();
    window.show();
    SetWindowPos(frame, nullptr, 130, 110, 1100, 720, SWP_NOZORDER);
    const RECT before = window_rect(frame);
    const HMENU menu = GetMenu(frame);
    ASSERT_NE(menu, nullptr);

    events_.clear();
    window.set_fullscreen(true);
    test::pump();
    EXPECT_EQ(window.is_fullscreen(), true);
    EXPECT_TRUE(same(window_rect(frame), monitor_of(frame).rcMonitor)) << text(window_rect(frame));
    const LONG_PTR style = GetWindowLongPtrW(frame, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_EQ(GetMenu(frame), nullptr);
    EXPECT_TRUE(saw(WindowEvent::resized));
    // Asked again, nothing changes.
    window.set_fullscreen(true);
    EXPECT_TRUE(same(window_rect(frame), monitor_of(frame).rcMonitor));

    events_.clear();
    window.set_fullscreen(false);
    test::pump();
    EXPECT_EQ(window.is_fullscreen(), false);
    EXPECT_TRUE(same(window_rect(frame), before)) << text(window_rect(frame));
    EXPECT_EQ(GetWindowLongPtrW(frame, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME),
              WS_CAPTION | WS_THICKFRAME);
    EXPECT_EQ(GetMenu(frame), menu);
    EXPECT_TRUE(saw(WindowEvent::resized));
    EXPECT_EQ(window.is_visible(), true);

    // Maximized before, maximized after; a menu bar set meanwhile is the one that comes back.
    ShowWindow(frame, SW_MAXIMIZE);
    test::pump();
    window.set_fullscreen(true);
    test::pump();
    EXPECT_FALSE(IsZoomed(frame));
    EXPECT_TRUE(same(window_rect(frame), monitor_of(frame).rcMonitor)) << text(window_rect(frame));
    auto russian = MenuBar::build(menu::app_menu(texts_for(Language::ru), false));
    ASSERT_TRUE(russian);
    const HMENU replacement = russian->handle();
    window.set_menu_bar(std::move(*russian));
    EXPECT_EQ(GetMenu(frame), nullptr);
    window.set_fullscreen(false);
    test::pump();
    EXPECT_TRUE(IsZoomed(frame));
    EXPECT_EQ(GetMenu(frame), replacement);
    ShowWindow(frame, SW_RESTORE);
    test::pump();
    EXPECT_TRUE(same(window_rect(frame), before)) << text(window_rect(frame));
}

TEST_F(WindowsMainWindow, CloseRequestsAreVetoedAndReported) {
    MainWindow& window = make();
    const HWND frame = window.handle();
    window.show();
    struct Case {
        const char* name;
        std::function<void()> request;
    };
    const Case cases[] = {
        {"close_message", [&] { SendMessageW(frame, WM_CLOSE, 0, 0); }},
        // The title bar's button and Alt+F4 on the frame.
        {"system_close", [&] { SendMessageW(frame, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        // The File menu's Close Window.
        {"menu_item", [&] { SendMessageW(frame, WM_COMMAND, MAKEWPARAM(257, 0), 0); }},
        // Alt+F4 while the web view has the focus.
        {"alt_f4_in_the_view", [&] { EXPECT_TRUE(window.take_key(vk::f4, false, false, true)); }},
    };
    for (const Case& c : cases) {
        events_.clear();
        c.request();
        test::pump();
        EXPECT_EQ(std::ranges::count(events_, WindowEvent::close_requested), 1) << c.name;
        EXPECT_TRUE(IsWindow(frame)) << c.name;
        EXPECT_TRUE(IsWindowVisible(frame)) << c.name;
    }
}

TEST_F(WindowsMainWindow, MenuCommandsAndAcceleratorsReachTheirActions) {
    MainWindow& window = make();
    const HWND frame = window.handle();
    window.show();
    // Chosen in the menu.
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(265, 0), 0);
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(256, 0), 0);
    // From the accelerator table.
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(268, 1), 0);
    // Keys the web view had.
    EXPECT_TRUE(window.take_key('R', true, false, false));
    EXPECT_TRUE(window.take_key(vk::plus, true, false, false));
    EXPECT_TRUE(window.take_key(vk::minus, true, false, false));
    // The page's own: edit keys, other modifiers, plain keys.
    EXPECT_FALSE(window.take_key('C', true, false, false));
    EXPECT_FALSE(window.take_key('R', true, true, false));
    EXPECT_FALSE(window.take_key('R', false, false, false));
    // A number no item has, and a control's notification.
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(900, 0), 0);
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(265, BN_CLICKED), reinterpret_cast<LPARAM>(frame));
    const std::vector<std::string> expected{"reload", "settings", "zoom-reset",
                                            "reload", "zoom-in",  "zoom-out"};
    EXPECT_EQ(items_, expected);

    // The Window menu's standard items act on the frame.
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(270, 0), 0);
    EXPECT_TRUE(IsZoomed(frame));
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(270, 0), 0);
    EXPECT_FALSE(IsZoomed(frame));
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(269, 0), 0);
    EXPECT_TRUE(IsIconic(frame));
    EXPECT_EQ(items_.size(), expected.size());
}

TEST_F(WindowsMainWindow, BadgeAndZoomRefusals) {
    MainWindow& window = make();
    // Hidden, the window has no taskbar button: the overlay is kept for when it does.
    EXPECT_TRUE(window.set_badge(Badge{3, window::overlay_image(3)}));
    auto broken = window.set_badge(Badge{1, Image{"overlay-broken", 32, 32, {}}});
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("overlay-broken"), std::string::npos) << broken.error();
    window.show();
    // Where the taskbar refuses the overlay, the error carries the call's code. (Wine 8's taskbar
    // takes it and shows nothing.)
    auto shown = window.set_badge(Badge{12, window::overlay_image(12)});
    if (!shown) {
        EXPECT_NE(shown.error().find("(0x"), std::string::npos) << shown.error();
    }
    auto removed = window.set_badge(std::nullopt);
    if (!removed) {
        EXPECT_NE(removed.error().find("(0x"), std::string::npos) << removed.error();
    }

    auto zero = window.set_zoom(0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), "the zoom factor must be positive");
    auto no_view = window.set_zoom(1.25);
    ASSERT_FALSE(no_view);
    EXPECT_EQ(no_view.error(), "the window has no web view");
}

// Run in a prefix whose desktop has the DPI in PARVEL_TEST_DPI (144, the test's CMake file makes
// it), on the wrapper's 1400 by 1000 screen.
class WindowsMainWindowDpi : public WindowsMainWindow {
protected:
    void SetUp() override {
        const char* dpi = std::getenv("PARVEL_TEST_DPI");
        if (!dpi) {
            GTEST_SKIP() << "for a desktop of 144 DPI only";
        }
        expected_dpi_ = std::atoi(dpi);
        WindowsMainWindow::SetUp();
    }
    int expected_dpi_ = 0;
};

TEST_F(WindowsMainWindowDpi, SizedCenteredAndBoundedForTheMonitor) {
    // Small enough to fit the screen at 150 %.
    WindowOptions small = test::frame_options();
    small.width = 800;
    small.height = 500;
    small.min_width = 400;
    small.min_height = 300;
    {
        MainWindow& window = make(small);
        const HWND frame = window.handle();
        ASSERT_EQ(static_cast<int>(GetDpiForWindow(frame)), expected_dpi_);
        const SIZE client = client_size(frame);
        EXPECT_EQ(client.cx, 1200);
        EXPECT_EQ(client.cy, 750);
        const RECT frame_rect = window_rect(frame);
        const RECT work = monitor_of(frame).rcWork;
        EXPECT_EQ(frame_rect.left - work.left,
                  (work.right - work.left - (frame_rect.right - frame_rect.left)) / 2)
            << text(frame_rect);
        EXPECT_EQ(frame_rect.top - work.top,
                  (work.bottom - work.top - (frame_rect.bottom - frame_rect.top)) / 2)
            << text(frame_rect);
        window.show();
        SetWindowPos(frame, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE);
        EXPECT_EQ(client_size(frame).cx, 600);
        EXPECT_EQ(client_size(frame).cy, 450);
        window_.reset();
    }
    // The configured size at 150 % is larger than the screen, and so is its minimum (1440 by
    // 960 inside the frame): the minimum, from the work area's corner.
    MainWindow& window = make();
    const HWND frame = window.handle();
    const SIZE client = client_size(frame);
    EXPECT_EQ(client.cx, 1440);
    EXPECT_EQ(client.cy, 960);
    const RECT frame_rect = window_rect(frame);
    const RECT work = monitor_of(frame).rcWork;
    EXPECT_EQ(frame_rect.left, work.left) << text(frame_rect);
    EXPECT_EQ(frame_rect.top, work.top) << text(frame_rect);
}

} // namespace
} // namespace parvel::shell::win32
