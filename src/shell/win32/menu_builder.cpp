#include "shell/win32/menu_builder.hpp"

#include "core/failure_text.hpp"
#include "core/utf8.hpp"

namespace parvel::shell::win32 {

std::expected<OwnedMenu, std::string> fill_menu(OwnedMenu root,
                                                const std::vector<TrayMenuEntry>& entries) {
    using Kind = TrayMenuEntry::Kind;
    // The submenus being filled, innermost last, each with the entry that opened it. A submenu
    // belongs to its parent once appended; until then it is destroyed here on failure.
    struct Open {
        OwnedMenu menu;
        const TrayMenuEntry* entry;
    };
    std::vector<Open> open;
    auto current = [&] { return open.empty() ? root.get() : open.back().menu.get(); };
    auto state = [](const TrayMenuEntry& entry) -> UINT {
        UINT flags = entry.enabled ? MF_ENABLED : MF_GRAYED;
        if (entry.checked) {
            flags |= MF_CHECKED;
        }
        return flags;
    };
    for (const TrayMenuEntry& entry : entries) {
        BOOL ok = TRUE;
        switch (entry.kind) {
        case Kind::item:
            ok = ::AppendMenuW(current(), MF_STRING | state(entry), entry.command,
                               utf8::to_wide(entry.text).c_str());
            break;
        case Kind::separator:
            ok = ::AppendMenuW(current(), MF_SEPARATOR, 0, nullptr);
            break;
        case Kind::open_submenu: {
            OwnedMenu child(::CreatePopupMenu());
            if (!child) {
                return std::unexpected(call_failed("CreatePopupMenu", ::GetLastError()));
            }
            open.push_back({std::move(child), &entry});
            continue;
        }
        case Kind::close_submenu: {
            if (open.empty()) {
                return std::unexpected(std::string("a submenu is closed that was never opened"));
            }
            Open done = std::move(open.back());
            open.pop_back();
            ok = ::AppendMenuW(current(), MF_POPUP | state(*done.entry),
                               reinterpret_cast<UINT_PTR>(done.menu.get()),
                               utf8::to_wide(done.entry->text).c_str());
            if (ok) {
                static_cast<void>(done.menu.release()); // the parent owns it now
            }
            break;
        }
        }
        if (!ok) {
            return std::unexpected(call_failed("AppendMenuW", ::GetLastError()));
        }
    }
    if (!open.empty()) {
        return std::unexpected(std::string("a submenu is never closed"));
    }
    return root;
}

} // namespace parvel::shell::win32
