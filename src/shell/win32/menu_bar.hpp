#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <windows.h>

#include "core/handle.hpp"
#include "shell/menu.hpp"
#include "shell/win32/menu_builder.hpp"
#include "shell/win32/rules/menu_plan.hpp"

// The main window's menu bar: a Windows menu bar and accelerator table built from the menu model,
// with the items' command numbers mapped back to what they stand for.
namespace parvel::shell::win32 {

class MenuBar {
public:
    // Fails for an item or accelerator that cannot be built, naming it.
    [[nodiscard]] static std::expected<MenuBar, std::string> build(const Menu& menu);

    // Destroys the menu: it must not be a window's menu any more (DestroyWindow would destroy it
    // a second time).
    ~MenuBar() = default;
    MenuBar(MenuBar&&) noexcept = default;
    MenuBar& operator=(MenuBar&&) noexcept = default;
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    [[nodiscard]] HMENU handle() const { return menu_.get(); }
    // Null when no item has an accelerator.
    [[nodiscard]] HACCEL accelerators() const { return accelerators_.get(); }
    [[nodiscard]] const MenuBarPlan& plan() const { return plan_; }

    // The item a command stands for, as chosen: a check item's mark changes, as a click on it
    // changes it. Nothing for a number the bar does not have.
    [[nodiscard]] std::optional<MenuCommand> choose(UINT command);
    // The command of the accelerator of exactly these key and modifiers.
    [[nodiscard]] std::optional<UINT> accelerator_command(unsigned key, bool control, bool shift,
                                                          bool alt) const;

private:
    using Accelerators = core::Handle<HACCEL, ::DestroyAcceleratorTable>;

    MenuBar(OwnedMenu menu, Accelerators accelerators, MenuBarPlan plan)
        : menu_(std::move(menu)), accelerators_(std::move(accelerators)), plan_(std::move(plan)) {}

    // Declared in this order so that the table goes before the menu.
    OwnedMenu menu_;
    Accelerators accelerators_;
    MenuBarPlan plan_;
};

} // namespace parvel::shell::win32
