// The notification-area icon: Shell_NotifyIconW on a hidden window of our own.

#include "shell/win32/tray_icon.hpp"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>
#include <windowsx.h>

#include "core/failure_text.hpp"
#include "core/utf8.hpp"
#include "shell/win32/menu_builder.hpp"

namespace parvel::shell::win32 {
namespace {

constexpr const wchar_t* window_class = L"ParvelTrayWindow";

std::string failed(const char* call) {
    return call_failed(call, GetLastError());
}

// A GDI bitmap, deleted with its owner.
using Bitmap = core::Handle<HBITMAP, ::DeleteObject>;

std::expected<bool, std::string> register_window_class() {
    static const bool registered = [] {
        WNDCLASSEXW registration{};
        registration.cbSize = sizeof registration;
        registration.lpfnWndProc = DefWindowProcW;
        registration.hInstance = GetModuleHandleW(nullptr);
        registration.lpszClassName = window_class;
        return RegisterClassExW(&registration) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) {
        return std::unexpected(failed("RegisterClassExW"));
    }
    return true;
}

} // namespace

std::expected<Icon, std::string> make_icon(const Image& image) {
    auto pixels = premultiplied_bgra(image);
    if (!pixels) {
        return std::unexpected(pixels.error());
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // top-down, as the image's rows are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const Bitmap colour(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!colour.get() || !bits) {
        return std::unexpected(failed("CreateDIBSection"));
    }
    std::memcpy(bits, pixels->data(), pixels->size());
    GdiFlush();

    const std::vector<std::uint8_t> mask_bits = icon_mask_bits(image);
    const Bitmap mask(CreateBitmap(image.width, image.height, 1, 1, mask_bits.data()));
    if (!mask.get()) {
        return std::unexpected(failed("CreateBitmap"));
    }
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = mask.get();
    parts.hbmColor = colour.get();
    // The icon takes copies of both bitmaps.
    HICON icon = CreateIconIndirect(&parts);
    if (!icon) {
        return std::unexpected(failed("CreateIconIndirect"));
    }
    return Icon(icon);
}

std::expected<PopupMenu, std::string> build_popup_menu(const TrayMenuEntries& entries) {
    PopupMenu root(CreatePopupMenu());
    if (!root) {
        return std::unexpected(failed("CreatePopupMenu"));
    }
    return fill_menu(std::move(root), entries.entries);
}

std::expected<std::optional<std::string>, std::string>
show_tray_menu(HWND owner, const TrayMenuEntries& entries, POINT at) {
    auto menu = build_popup_menu(entries);
    if (!menu) {
        return std::unexpected(menu.error());
    }
    SetForegroundWindow(owner);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const auto command = static_cast<UINT>(TrackPopupMenuEx(
        menu->get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x,
        at.y, owner, nullptr));
    // Lets the owner's queue see a message, so the next menu opens on the first click.
    PostMessageW(owner, WM_NULL, 0, 0);
    if (auto id = entries.item_for(command)) {
        return std::string(*id);
    }
    return std::nullopt;
}

TrayIcon::TrayIcon(Icon icon, std::wstring tooltip, Events events)
    : icon_(std::move(icon)), tooltip_(std::move(tooltip)), events_(std::move(events)) {}

std::expected<std::unique_ptr<TrayIcon>, std::string>
TrayIcon::create(const Image& image, std::string_view tooltip, Events events) {
    auto icon = make_icon(image);
    if (!icon) {
        return std::unexpected(icon.error());
    }
    if (auto registered = register_window_class(); !registered) {
        return std::unexpected(registered.error());
    }
    std::unique_ptr<TrayIcon> tray(
        new TrayIcon(std::move(*icon), utf8::to_wide(tooltip), std::move(events)));
    // Never shown: it exists for its messages.
    tray->window_ = CreateWindowExW(0, window_class, L"Parvel tray", WS_OVERLAPPED, 0, 0, 0, 0,
                                    nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!tray->window_) {
        return std::unexpected(failed("CreateWindowExW"));
    }
    SetWindowLongPtrW(tray->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
    SetWindowLongPtrW(tray->window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));
    tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (tray->taskbar_created_ != 0) {
        // An elevated process would not get the broadcast otherwise.
        ChangeWindowMessageFilterEx(tray->window_, tray->taskbar_created_, MSGFLT_ALLOW, nullptr);
    }
    tray->add();
    return tray;
}

TrayIcon::~TrayIcon() {
    static_cast<void>(remove());
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

Status TrayIcon::remove() {
    removed_ = true;
    if (!added_) {
        return {};
    }
    added_ = false;
    NOTIFYICONDATAW request = data(0);
    if (!Shell_NotifyIconW(NIM_DELETE, &request)) {
        return std::unexpected(failed("Shell_NotifyIconW(NIM_DELETE)"));
    }
    return {};
}

NOTIFYICONDATAW TrayIcon::data(UINT flags) const {
    NOTIFYICONDATAW request{};
    request.cbSize = sizeof request;
    request.hWnd = window_;
    request.uID = icon_id;
    request.uFlags = flags;
    request.uCallbackMessage = callback_message;
    request.hIcon = icon_.get();
    const std::size_t room = std::size(request.szTip) - 1;
    const std::size_t length = std::min(tooltip_.size(), room);
    std::wmemcpy(request.szTip, tooltip_.data(), length);
    request.szTip[length] = L'\0';
    return request;
}

void TrayIcon::add() {
    NOTIFYICONDATAW request = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    // After a restart of Explorer the icon is gone; when the broadcast came for another reason it
    // is still there and would refuse a second add.
    NOTIFYICONDATAW gone = data(0);
    Shell_NotifyIconW(NIM_DELETE, &gone);
    added_ = Shell_NotifyIconW(NIM_ADD, &request) != FALSE;
    if (added_) {
        request.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &request);
    }
}

Status TrayIcon::set_image(const Image& image) {
    auto icon = make_icon(image);
    if (!icon) {
        return std::unexpected(icon.error());
    }
    // The old icon is kept until the notification area has the new one.
    std::swap(icon_, *icon);
    if (!added_) {
        return {};
    }
    NOTIFYICONDATAW request = data(NIF_ICON);
    if (!Shell_NotifyIconW(NIM_MODIFY, &request)) {
        return std::unexpected(failed("Shell_NotifyIconW(NIM_MODIFY)"));
    }
    return {};
}

Status TrayIcon::set_tooltip(std::string_view tooltip) {
    tooltip_ = utf8::to_wide(tooltip);
    if (!added_) {
        return {};
    }
    NOTIFYICONDATAW request = data(NIF_TIP | NIF_SHOWTIP);
    if (!Shell_NotifyIconW(NIM_MODIFY, &request)) {
        return std::unexpected(failed("Shell_NotifyIconW(NIM_MODIFY)"));
    }
    return {};
}

LRESULT CALLBACK TrayIcon::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* tray = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!tray) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return tray->handle(message, wparam, lparam);
}

LRESULT TrayIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == callback_message) {
        // Version 4: the event in the low word of lparam, the anchor point in wparam. A left
        // click also comes as WM_LBUTTONUP before its NIN_SELECT; only the latter counts, so one
        // click activates once.
        const POINT at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
        switch (LOWORD(lparam)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
            if (events_.activate) {
                events_.activate();
            }
            break;
        case WM_CONTEXTMENU:
            if (events_.context_menu) {
                events_.context_menu(at);
            }
            break;
        default:
            break;
        }
        return 0;
    }
    if (taskbar_created_ != 0 && message == taskbar_created_) {
        if (!removed_) {
            add();
        }
        return 0;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

} // namespace parvel::shell::win32
