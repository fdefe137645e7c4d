// The main window's menu bar and its accelerator table.

#include "shell/win32/menu_bar.hpp"

#include <vector>

#include "core/failure_text.hpp"

namespace parvel::shell::win32 {

std::expected<MenuBar, std::string> MenuBar::build(const Menu& menu) {
    auto plan = plan_menu_bar(menu);
    if (!plan) {
        return std::unexpected(plan.error());
    }
    OwnedMenu root(CreateMenu());
    if (!root) {
        return std::unexpected(call_failed("CreateMenu", GetLastError()));
    }
    auto built = fill_menu(std::move(root), plan->entries);
    if (!built) {
        return std::unexpected(built.error());
    }
    Accelerators table;
    if (!plan->accelerators.empty()) {
        std::vector<ACCEL> entries;
        for (const MenuAccelerator& a : plan->accelerators) {
            BYTE flags = FVIRTKEY;
            flags |= a.key.control ? FCONTROL : 0;
            flags |= a.key.shift ? FSHIFT : 0;
            flags |= a.key.alt ? FALT : 0;
            entries.push_back({flags, static_cast<WORD>(a.key.key), static_cast<WORD>(a.command)});
        }
        table.reset(CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size())));
        if (!table) {
            return std::unexpected(call_failed("CreateAcceleratorTableW", GetLastError()));
        }
    }
    return MenuBar(std::move(*built), std::move(table), std::move(*plan));
}

std::optional<MenuCommand> MenuBar::choose(UINT command) {
    const MenuCommand* item = plan_.command(command);
    if (!item) {
        return std::nullopt;
    }
    if (item->kind == MenuItem::Kind::check) {
        const UINT state = GetMenuState(menu_.get(), command, MF_BYCOMMAND);
        const bool checked = state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
        CheckMenuItem(menu_.get(), command, MF_BYCOMMAND | (checked ? MF_UNCHECKED : MF_CHECKED));
    }
    return *item;
}

std::optional<UINT> MenuBar::accelerator_command(unsigned key, bool control, bool shift,
                                                 bool alt) const {
    return plan_.accelerator_command(key, control, shift, alt);
}

} // namespace parvel::shell::win32
