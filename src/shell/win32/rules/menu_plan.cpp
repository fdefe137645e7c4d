#include "shell/win32/rules/menu_plan.hpp"

#include <string_view>

namespace parvel::shell::win32 {
namespace {

// The key the web view answers by itself for a standard edit item.
std::string_view edit_key(StandardItem item) {
    switch (item) {
    case StandardItem::undo:
        return "Ctrl+Z";
    case StandardItem::redo:
        return "Ctrl+Y";
    case StandardItem::cut:
        return "Ctrl+X";
    case StandardItem::copy:
        return "Ctrl+C";
    case StandardItem::paste:
        return "Ctrl+V";
    case StandardItem::select_all:
        return "Ctrl+A";
    case StandardItem::close_window:
    case StandardItem::minimize:
    case StandardItem::maximize:
        break;
    }
    return {};
}

class Planner {
public:
    std::expected<void, std::string> add(const Menu& menu) {
        for (const MenuItem& item : menu) {
            if (auto added = add(item); !added) {
                return added;
            }
        }
        return {};
    }

    MenuBarPlan plan;

private:
    std::expected<std::uint32_t, std::string> next_command(MenuCommand command) {
        const std::uint32_t number =
            first_menu_command + static_cast<std::uint32_t>(plan.commands.size());
        if (number > last_menu_command) {
            return std::unexpected("the menu bar has more items than Windows can number");
        }
        plan.commands.push_back(std::move(command));
        return number;
    }

    std::expected<void, std::string> add(const MenuItem& item) {
        using Kind = MenuBarEntry::Kind;
        MenuBarEntry entry;
        entry.enabled = item.enabled;
        switch (item.kind) {
        case MenuItem::Kind::separator:
            plan.entries.push_back({.kind = Kind::separator});
            return {};
        case MenuItem::Kind::submenu: {
            entry.kind = Kind::open_submenu;
            entry.text = escape_mnemonics(item.text);
            plan.entries.push_back(std::move(entry));
            if (auto added = add(item.items); !added) {
                return added;
            }
            plan.entries.push_back({.kind = Kind::close_submenu});
            return {};
        }
        case MenuItem::Kind::standard: {
            entry.text = escape_mnemonics(item.text);
            if (const auto key = edit_key(item.standard); !key.empty()) {
                entry.text += "\t";
                entry.text += key;
            }
            auto number = next_command({.kind = item.kind, .standard = item.standard});
            if (!number) {
                return std::unexpected(number.error());
            }
            entry.command = *number;
            plan.entries.push_back(std::move(entry));
            return {};
        }
        case MenuItem::Kind::action:
        case MenuItem::Kind::check:
            break;
        }
        entry.text = escape_mnemonics(item.text);
        entry.checked = item.kind == MenuItem::Kind::check && item.checked;
        std::optional<KeyAccelerator> key;
        if (!item.accelerator.empty()) {
            key = parse_accelerator(item.accelerator);
            if (!key) {
                return std::unexpected("the accelerator \"" + item.accelerator + "\" of \"" +
                                       item.text + "\" is not valid");
            }
            entry.text += "\t" + accelerator_label(*key);
        }
        if (!item.id.empty()) {
            auto number = next_command({.kind = item.kind, .id = item.id});
            if (!number) {
                return std::unexpected(number.error());
            }
            entry.command = *number;
            if (key && item.enabled) {
                plan.accelerators.push_back({*number, std::move(*key)});
            }
        }
        plan.entries.push_back(std::move(entry));
        return {};
    }
};

} // namespace

const MenuCommand* MenuBarPlan::command(std::uint32_t number) const {
    if (number < first_menu_command || number - first_menu_command >= commands.size()) {
        return nullptr;
    }
    return &commands[number - first_menu_command];
}

std::optional<std::uint32_t> MenuBarPlan::accelerator_command(unsigned key, bool control,
                                                              bool shift, bool alt) const {
    for (const MenuAccelerator& accelerator : accelerators) {
        const KeyAccelerator& k = accelerator.key;
        if (k.key == key && k.control == control && k.shift == shift && k.alt == alt) {
            return accelerator.command;
        }
    }
    return std::nullopt;
}

std::expected<MenuBarPlan, std::string> plan_menu_bar(const Menu& menu) {
    Planner planner;
    if (auto added = planner.add(menu); !added) {
        return std::unexpected(added.error());
    }
    return std::move(planner.plan);
}

} // namespace parvel::shell::win32
