// The window `main`: the frame, its menu bar and the web view in it.

#include "shell/win32/main_window.hpp"

#include <algorithm>
#include <cstdio>

#include "core/failure_text.hpp"
#include "core/utf8.hpp"
#include "shell/geometry_file.hpp"
#include "shell/win32/clipboard.hpp"
#include "shell/win32/resources.h"
#include "shell/win32/rules/accelerator.hpp"
#include "shell/win32/rules/edit_script.hpp"
#include "shell/win32/rules/placement.hpp"

namespace parvel::shell::win32 {
namespace {

constexpr const wchar_t* window_class = L"ParvelMainWindow";
constexpr DWORD frame_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD frame_ex_style = 0;
// What full screen takes from the frame's styles.
constexpr LONG_PTR frame_only_style =
    WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr LONG_PTR frame_only_ex_style =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;

std::expected<void, std::string> register_window_class() {
    static const DWORD error = [] {
        WNDCLASSEXW registration{};
        registration.cbSize = sizeof registration;
        registration.lpfnWndProc = DefWindowProcW; // replaced per window
        registration.hInstance = GetModuleHandleW(nullptr);
        // IDC_ARROW, which the headers give in the narrow form without UNICODE.
        registration.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        registration.lpszClassName = window_class;
        if (RegisterClassExW(&registration) != 0) {
            return DWORD{0};
        }
        const DWORD failure = GetLastError();
        return failure == ERROR_CLASS_ALREADY_EXISTS ? DWORD{0} : failure;
    }();
    if (error != 0) {
        return std::unexpected(call_failed("RegisterClassExW", error));
    }
    return {};
}

RECT box_rect(const shell::WindowGeometry& g) {
    return {g.x, g.y, g.x + g.width, g.y + g.height};
}

} // namespace

MainWindow::MainWindow(Key /*unused*/, const WindowOptions& options, MainWindowEvents events)
    : geometry_file_(options.geometry_file), min_width_(options.min_width),
      min_height_(options.min_height), events_(std::move(events)) {
    const auto& bg = options.background;
    background_.reset(CreateSolidBrush(RGB(bg[0], bg[1], bg[2])));
}

std::expected<std::unique_ptr<MainWindow>, std::string>
MainWindow::create(const WindowOptions& options, std::optional<MenuBar> menu_bar,
                   MainWindowEvents events) {
    if (auto registered = register_window_class(); !registered) {
        return std::unexpected(registered.error());
    }
    auto window = std::make_unique<MainWindow>(Key{}, options, std::move(events));
    HMENU menu = menu_bar ? menu_bar->handle() : nullptr;
    window->menu_bar_ = std::move(menu_bar);
    const std::wstring title = utf8::to_wide(options.title);
    // Created at the system's default place, hidden: that place's monitor is the one the window
    // is sized for and centered on.
    HWND created = CreateWindowExW(frame_ex_style, window_class, title.c_str(), frame_style,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                   nullptr, menu, GetModuleHandleW(nullptr), nullptr);
    if (!created) {
        const DWORD error = GetLastError();
        window->menu_bar_.reset();
        return std::unexpected(call_failed("CreateWindowExW", error));
    }
    window->window_ = created;
    SetWindowLongPtrW(created, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    SetWindowLongPtrW(created, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure));
    window->taskbar_button_created_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
    if (window->taskbar_button_created_ != 0) {
        // An elevated process would not get it otherwise.
        ChangeWindowMessageFilterEx(created, window->taskbar_button_created_, MSGFLT_ALLOW,
                                    nullptr);
    }
    window->load_icons(GetDpiForWindow(created));
    window->place_first(options.width, options.height, options.center);
    window->restore_geometry();
    return window;
}

MainWindow::~MainWindow() {
    // The view is a child of the frame: it goes first, while its parent still exists.
    web_view_.reset();
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
        // DestroyWindow would destroy the window's menu; the menu bar does that itself.
        SetMenu(window_, nullptr);
        DestroyWindow(window_);
    }
}

SIZE MainWindow::frame_size(int client_width, int client_height, UINT dpi) const {
    RECT rect{0, 0, client_width, client_height};
    const bool has_menu = GetMenu(window_) != nullptr;
    AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                             has_menu ? TRUE : FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void MainWindow::place_first(int width, int height, bool center) {
    const UINT dpi = GetDpiForWindow(window_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return; // the system's default place, then
    }
    const SIZE frame = frame_size(scale_for_dpi(width, dpi), scale_for_dpi(height, dpi), dpi);
    const SIZE min =
        frame_size(scale_for_dpi(min_width_, dpi), scale_for_dpi(min_height_, dpi), dpi);
    const RECT& work = monitor.rcWork;
    const Box box =
        centered_box({work.left, work.top, work.right - work.left, work.bottom - work.top},
                     frame.cx, frame.cy, min.cx, min.cy);
    // Not centered, it stays at the system's default place.
    SetWindowPos(window_, nullptr, box.x, box.y, box.width, box.height,
                 SWP_NOZORDER | SWP_NOACTIVATE | (center ? 0 : SWP_NOMOVE));
}

void MainWindow::restore_geometry() {
    if (geometry_file_.empty()) {
        return;
    }
    // Nothing stored, or nothing usable: the configured size, centered.
    const auto geometry = shell::read_geometry_file(geometry_file_);
    if (!geometry) {
        return;
    }
    // The placement keeps a frame that would be off every monitor (one that is gone) on one.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = SW_HIDE;
    placement.rcNormalPosition = box_rect(*geometry);
    SetWindowPlacement(window_, &placement);
    maximize_on_show_ = geometry->maximized;
    if (geometry->fullscreen) {
        set_fullscreen(true);
    }
}

void MainWindow::load_icons(UINT dpi) {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    auto load = [&](int metric) {
        const int size = GetSystemMetricsForDpi(metric, dpi);
        return Icon(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(PARVEL_ICON_RESOURCE),
                                                  IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    };
    // A program without the icon resource (a test) keeps the system's default.
    Icon big = load(SM_CXICON);
    Icon small = load(SM_CXSMICON);
    if (!big.get() || !small.get()) {
        return;
    }
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
    // The old icons are released once the window no longer holds them.
    big_icon_ = std::move(big);
    small_icon_ = std::move(small);
}

void MainWindow::set_web_view(std::unique_ptr<WebView> view) {
    web_view_ = std::move(view);
    layout();
}

void MainWindow::set_menu_bar(MenuBar bar) {
    std::optional<MenuBar> old = std::move(menu_bar_);
    menu_bar_ = std::move(bar);
    // Full screen has no menu bar; leaving it puts the new one in place.
    if (!full_screen_) {
        SetMenu(window_, menu_bar_->handle());
        DrawMenuBar(window_);
    }
    // `old` is no window's menu any more and is destroyed here.
}

void MainWindow::layout() {
    if (!web_view_) {
        return;
    }
    RECT client{};
    GetClientRect(window_, &client);
    web_view_->set_bounds(client);
}

void MainWindow::emit(WindowEvent event) {
    if (events_.window_event) {
        events_.window_event(event);
    }
}

void MainWindow::show() {
    if (maximize_on_show_ && !IsWindowVisible(window_) && !full_screen_) {
        maximize_on_show_ = false;
        ShowWindow(window_, SW_SHOWMAXIMIZED);
        return;
    }
    ShowWindow(window_, SW_SHOW);
}

void MainWindow::hide() {
    ShowWindow(window_, SW_HIDE);
}

void MainWindow::minimize() {
    ShowWindow(window_, SW_MINIMIZE);
}

void MainWindow::unminimize() {
    if (IsIconic(window_)) {
        ShowWindow(window_, SW_RESTORE);
    }
}

void MainWindow::focus() {
    if (!IsWindowVisible(window_)) {
        return;
    }
    // Windows lets a program take the foreground after the user's input to it (the tray icon,
    // the menu) or a handed-over launch; otherwise the taskbar button flashes instead.
    if (!SetForegroundWindow(window_)) {
        FLASHWINFO flash{static_cast<UINT>(sizeof flash), window_, FLASHW_TRAY | FLASHW_TIMERNOFG,
                         0, 0};
        FlashWindowEx(&flash);
    }
}

bool MainWindow::is_visible() const {
    return IsWindowVisible(window_) != FALSE;
}

bool MainWindow::is_minimized() const {
    return IsIconic(window_) != FALSE;
}

bool MainWindow::is_fullscreen() const {
    return full_screen_.has_value();
}

void MainWindow::set_fullscreen(bool on) {
    if (on == full_screen_.has_value()) {
        return;
    }
    const bool visible = IsWindowVisible(window_) != FALSE;
    if (on) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(window_, &placement);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
            return;
        }
        const bool minimized = IsIconic(window_) != FALSE;
        // The state bits are not kept: leaving full screen sets the state through the placement.
        FullScreen saved{GetWindowLongPtrW(window_, GWL_STYLE) &
                             ~static_cast<LONG_PTR>(WS_MAXIMIZE | WS_MINIMIZE | WS_VISIBLE),
                         GetWindowLongPtrW(window_, GWL_EXSTYLE), placement.rcNormalPosition,
                         IsZoomed(window_) != FALSE || maximize_on_show_ ||
                             (minimized && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0)};
        maximize_on_show_ = false;
        if (IsZoomed(window_) || minimized) {
            // Restored first, or the frame would keep that state under the popup.
            placement.showCmd = visible ? SW_SHOWNOACTIVATE : SW_HIDE;
            placement.flags = 0;
            SetWindowPlacement(window_, &placement);
        }
        full_screen_ = saved;
        SetMenu(window_, nullptr);
        SetWindowLongPtrW(window_, GWL_STYLE,
                          (saved.style & ~frame_only_style) | WS_POPUP |
                              (visible ? WS_VISIBLE : 0));
        SetWindowLongPtrW(window_, GWL_EXSTYLE, saved.ex_style & ~frame_only_ex_style);
        const RECT& area = monitor.rcMonitor;
        SetWindowPos(window_, nullptr, area.left, area.top, area.right - area.left,
                     area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        const FullScreen saved = *full_screen_;
        full_screen_.reset();
        SetWindowLongPtrW(window_, GWL_STYLE, saved.style | (visible ? WS_VISIBLE : 0));
        SetWindowLongPtrW(window_, GWL_EXSTYLE, saved.ex_style);
        if (menu_bar_) {
            SetMenu(window_, menu_bar_->handle());
        }
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        placement.rcNormalPosition = saved.normal;
        if (visible && saved.maximized) {
            // Maximized straight from full screen, then given its normal size to go back to:
            // going through the normal size first moves the frame twice, and Wine 8 without a
            // window manager takes the first move's late notice for a restore.
            ShowWindow(window_, SW_SHOWMAXIMIZED);
            placement.showCmd = SW_SHOWMAXIMIZED;
        } else {
            placement.showCmd = visible ? SW_SHOWNOACTIVATE : SW_HIDE;
        }
        SetWindowPlacement(window_, &placement);
        maximize_on_show_ = !visible && saved.maximized;
    }
    // The size may not change (a frame already as large as the monitor), and the state did.
    emit(WindowEvent::resized);
}

Status MainWindow::set_zoom(double factor) {
    if (!(factor > 0)) {
        return std::unexpected("the zoom factor must be positive");
    }
    if (!web_view_) {
        return std::unexpected("the window has no web view");
    }
    return web_view_->set_zoom(factor);
}

// The View menu's Developer Tools item and its F12, also when the page has the focus.
Status MainWindow::show_inspector() {
    if (!web_view_) {
        return std::unexpected("the window has no web view");
    }
    return web_view_->open_developer_tools();
}

void MainWindow::reload() {
    if (events_.reload) {
        events_.reload();
        return;
    }
    reload_page();
}

void MainWindow::reload_page() {
    if (web_view_) {
        web_view_->reload();
    }
}

void MainWindow::show_message(std::string text) {
    message_ = std::move(text);
    if (web_view_) {
        web_view_->set_visible(false);
    }
    InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::clear_message() {
    if (message_.empty()) {
        return;
    }
    message_.clear();
    if (web_view_) {
        web_view_->set_visible(true);
    }
    InvalidateRect(window_, nullptr, TRUE);
}

Status MainWindow::save_geometry() {
    if (geometry_file_.empty()) {
        return {};
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window_, &placement)) {
        return std::unexpected("the window geometry is not saved: " +
                               call_failed("GetWindowPlacement", GetLastError()));
    }
    shell::WindowGeometry now;
    RECT normal = placement.rcNormalPosition;
    if (full_screen_) {
        normal = full_screen_->normal;
        now.maximized = full_screen_->maximized;
        now.fullscreen = true;
    } else {
        // Minimized, it still goes back to maximized when restored.
        now.maximized = IsZoomed(window_) != FALSE || maximize_on_show_ ||
                        (IsIconic(window_) && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
    }
    now.x = normal.left;
    now.y = normal.top;
    now.width = normal.right - normal.left;
    now.height = normal.bottom - normal.top;
    return shell::write_geometry_file(geometry_file_, now);
}

Status MainWindow::set_badge(const std::optional<Badge>& badge) {
    Icon icon;
    std::wstring text;
    if (badge) {
        auto made = make_icon(badge->overlay);
        if (!made) {
            return std::unexpected(made.error());
        }
        icon = std::move(*made);
        text = badge->count > 9 ? L"9+" : std::to_wstring(std::max<std::int64_t>(badge->count, 0));
    }
    // The taskbar keeps its own copy; ours is kept to set again for a new button.
    badge_icon_ = std::move(icon);
    badge_text_ = std::move(text);
    // A hidden window has no taskbar button: the overlay goes on when it gets one.
    if (!IsWindowVisible(window_)) {
        return {};
    }
    return apply_badge();
}

Status MainWindow::apply_badge() {
    if (!taskbar_) {
        HRESULT result = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_ITaskbarList3, taskbar_.put_void());
        if (FAILED(result)) {
            return std::unexpected(hresult_failed("the taskbar: CoCreateInstance", result));
        }
        result = taskbar_->HrInit();
        if (FAILED(result)) {
            taskbar_ = {};
            return std::unexpected(hresult_failed("the taskbar: ITaskbarList::HrInit", result));
        }
    }
    const HRESULT result = taskbar_->SetOverlayIcon(
        window_, badge_icon_.get(), badge_text_.empty() ? nullptr : badge_text_.c_str());
    if (FAILED(result)) {
        return std::unexpected(hresult_failed("ITaskbarList3::SetOverlayIcon", result));
    }
    return {};
}

bool MainWindow::translate_accelerator(MSG& message) {
    if (!menu_bar_ || !menu_bar_->accelerators()) {
        return false;
    }
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) {
        return false;
    }
    return TranslateAcceleratorW(window_, menu_bar_->accelerators(), &message) != 0;
}

bool MainWindow::take_key(unsigned key, bool control, bool shift, bool alt) {
    // The view keeps Alt+F4 from the frame's system menu.
    if (key == vk::f4 && alt && !control && !shift) {
        emit(WindowEvent::close_requested);
        return true;
    }
    if (!menu_bar_) {
        return false;
    }
    const auto number = menu_bar_->accelerator_command(key, control, shift, alt);
    if (!number) {
        return false;
    }
    command(*number);
    return true;
}

void MainWindow::command(UINT number) {
    if (!menu_bar_) {
        return;
    }
    // A copy: the item's action may replace the menu bar.
    const auto chosen = menu_bar_->choose(number);
    if (!chosen) {
        return;
    }
    if (chosen->kind == MenuItem::Kind::standard) {
        run_standard(chosen->standard);
    } else if (events_.menu_item) {
        events_.menu_item(chosen->id);
    }
}

void MainWindow::run_standard(StandardItem item) {
    switch (item) {
    case StandardItem::close_window:
        emit(WindowEvent::close_requested); // as the title bar's close button
        return;
    case StandardItem::minimize:
        minimize();
        return;
    case StandardItem::maximize:
        toggle_maximize();
        return;
    case StandardItem::paste:
        if (web_view_) {
            // Nothing happens when there is no text to paste.
            if (auto text = read_clipboard_text(window_)) {
                web_view_->run_script(paste_script(*text));
            }
        }
        return;
    case StandardItem::undo:
    case StandardItem::redo:
    case StandardItem::cut:
    case StandardItem::copy:
    case StandardItem::select_all:
        break;
    }
    if (web_view_) {
        if (auto script = edit_script(item)) {
            web_view_->run_script(std::move(*script));
        }
    }
}

void MainWindow::start_dragging() {
    if (full_screen_ || !IsWindowVisible(window_)) {
        return;
    }
    // The button went down in the page; the frame's own move loop takes over from there.
    POINT at{};
    GetCursorPos(&at);
    ReleaseCapture();
    PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION,
                 MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
}

void MainWindow::toggle_maximize() {
    if (full_screen_) {
        return;
    }
    ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CLOSE:
        // Never destroyed: the application decides (it hides to the tray).
        emit(WindowEvent::close_requested);
        return 0;
    case WM_SIZE:
        layout();
        emit(WindowEvent::resized);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE) {
            emit(WindowEvent::focused);
        }
        break;
    case WM_SETFOCUS:
        if (web_view_) {
            web_view_->focus();
            return 0;
        }
        break;
    case WM_COMMAND:
        // From the menu (0) or an accelerator (1); controls would give their window.
        if (lparam == 0) {
            command(LOWORD(wparam));
            return 0;
        }
        break;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const UINT dpi = GetDpiForWindow(window_);
        if (!full_screen_ && (min_width_ > 0 || min_height_ > 0)) {
            const SIZE min =
                frame_size(scale_for_dpi(min_width_, dpi), scale_for_dpi(min_height_, dpi), dpi);
            info->ptMinTrackSize = {min.cx, min.cy};
        }
        return 0;
    }
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        load_icons(HIWORD(wparam));
        return 0;
    }
    case WM_ERASEBKGND: {
        // The page's background colour until it paints.
        RECT client{};
        GetClientRect(window_, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, background_.get());
        return 1;
    }
    case WM_PAINT:
        if (!message_.empty()) {
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(window_, &paint);
            RECT area{};
            GetClientRect(window_, &area);
            const int margin = scale_for_dpi(32, GetDpiForWindow(window_));
            InflateRect(&area, -margin, -margin);
            const std::wstring text = utf8::to_wide(message_);
            SetBkMode(dc, TRANSPARENT);
            auto* old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                      DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(dc, old_font);
            EndPaint(window_, &paint);
            return 0;
        }
        break;
    case WM_ENDSESSION:
        // The session ends: no quit comes, so the geometry is kept now.
        if (wparam && IsWindowVisible(window_)) {
            if (auto saved = save_geometry(); !saved) {
                std::fprintf(stderr, "%s\n", saved.error().c_str());
            }
        }
        return 0;
    default:
        if (taskbar_button_created_ != 0 && message == taskbar_button_created_) {
            if (auto applied = apply_badge(); !applied && badge_icon_.get()) {
                std::fprintf(stderr, "the unread badge is not shown: %s\n",
                             applied.error().c_str());
            }
            return 0;
        }
        break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

} // namespace parvel::shell::win32
