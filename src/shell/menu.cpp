/*
 * Builds menu items as plain values and turns a finished menu into JSON. The factories start from
 * a default MenuItem and fill in what their kind needs; the JSON writer later switches on that
 * kind to choose which fields to read. Submenus hold their items by value, so a menu is a tree
 * that is copied or moved whole.
 */
#include "shell/menu.hpp"

namespace parvel::shell {

// The kind stays at its default, which is already action.
MenuItem MenuItem::action(std::string id, std::string_view text, std::string accelerator) {
    MenuItem item;
    item.id = std::move(id);
    item.text = text;
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem MenuItem::check(std::string id, std::string_view text, bool checked) {
    MenuItem item;
    item.kind = Kind::check;
    item.id = std::move(id);
    item.text = text;
    item.checked = checked;
    return item;
}

MenuItem MenuItem::of(StandardItem standard, std::string_view text) {
    MenuItem item;
    item.kind = Kind::standard;
    item.standard = standard;
    item.text = text;
    return item;
}

MenuItem MenuItem::separator() {
    MenuItem item;
    item.kind = Kind::separator;
    return item;
}

MenuItem MenuItem::submenu(std::string_view text, std::vector<MenuItem> items) {
    MenuItem item;
    item.kind = Kind::submenu;
    item.text = text;
    item.items = std::move(items);
    return item;
}

// The switch has no default case, so a compiler can warn about an enumerator without a name. The
// views point at string literals and stay valid.
std::string_view standard_item_name(StandardItem item) {
    switch (item) {
    case StandardItem::close_window:
        return "close_window";
    case StandardItem::undo:
        return "undo";
    case StandardItem::redo:
        return "redo";
    case StandardItem::cut:
        return "cut";
    case StandardItem::copy:
        return "copy";
    case StandardItem::paste:
        return "paste";
    case StandardItem::select_all:
        return "select_all";
    case StandardItem::minimize:
        return "minimize";
    case StandardItem::maximize:
        return "maximize";
    }
    return "unknown";
}

Json menu_json(const Menu& menu) {
    // Made an array up front, so an empty menu gives [] and not null.
    Json items = Json::array();
    for (const auto& item : menu) {
        Json out = Json::object();
        switch (item.kind) {
        case MenuItem::Kind::action:
            out["kind"] = "action";
            out["id"] = item.id;
            out["text"] = item.text;
            if (!item.accelerator.empty()) {
                out["accelerator"] = item.accelerator;
            }
            break;
        case MenuItem::Kind::check:
            out["kind"] = "check";
            out["id"] = item.id;
            out["text"] = item.text;
            out["checked"] = item.checked;
            break;
        case MenuItem::Kind::standard:
            out["kind"] = "standard";
            out["item"] = standard_item_name(item.standard);
            out["text"] = item.text;
            break;
        case MenuItem::Kind::separator:
            out["kind"] = "separator";
            break;
        case MenuItem::Kind::submenu:
            out["kind"] = "submenu";
            out["text"] = item.text;
            // Recurses one level per nested menu: a submenu "File" holding one separator gives
            // {"kind":"submenu","text":"File","items":[{"kind":"separator"}]}.
            out["items"] = menu_json(item.items);
            break;
        }
        // Applies to every kind and is written only when false, so a missing "enabled" means the
        // item is enabled.
        if (!item.enabled) {
            out["enabled"] = false;
        }
        items.push_back(std::move(out));
    }
    return items;
}

} // namespace parvel::shell
