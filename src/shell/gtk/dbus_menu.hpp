#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "shell/menu.hpp"

// The tray menu as the com.canonical.dbusmenu interface publishes it, without a bus: numbered
// items, their properties, the layout tree, and the answers to the interface's methods. The
// tray puts it on the bus (tray.cpp).
namespace parvel::shell::gtk {

inline constexpr std::string_view dbus_menu_interface = "com.canonical.dbusmenu";

// Where the menu lives on the bus and the introspection of its interface.
extern const char* const dbus_menu_xml;

// What a method call of the interface answers.
struct MenuAnswer {
    // The reply's parameters (a floating or owned GVariant the caller sends or drops), or null
    // with `error` set.
    GVariant* reply = nullptr;
    std::string error;
    // No such method in the interface (`error` says which).
    bool unknown_method = false;
    // The items the user chose, in order: the ids their menu events carry.
    std::vector<std::string> chosen;
};

class DbusMenu {
public:
    // Replaces the whole menu; the revision goes up. Items are numbered from 1 in the order they
    // appear, depth first; 0 is the root.
    void set(const Menu& menu);

    // Sets the check mark of the check item `id`; answers its number, or nothing when the
    // menu has no such check item.
    [[nodiscard]] std::optional<std::int32_t> set_checked(std::string_view id, bool checked);

    [[nodiscard]] std::uint32_t revision() const { return revision_; }

    // Answers one call of the interface: `method` with its parameters of the interface's types.
    [[nodiscard]] MenuAnswer call(std::string_view method, GVariant* parameters) const;

    // The value of an interface property (Version, TextDirection, Status, IconThemePath), or
    // null for an unknown one. Floating.
    [[nodiscard]] static GVariant* interface_property(std::string_view name);

    // The properties of item `number` (a{sv}), only those named in `names` unless it is empty;
    // null when there is no such item. Floating.
    [[nodiscard]] GVariant* properties(std::int32_t number,
                                       const std::vector<std::string>& names = {}) const;

    // (ia{sv}av) for item `number` and its children down to `depth` levels (-1: all); null when
    // there is no such item. Floating.
    [[nodiscard]] GVariant* layout(std::int32_t number, int depth,
                                   const std::vector<std::string>& names = {}) const;

    // The ItemsPropertiesUpdated parameters announcing the check state of item `number`.
    [[nodiscard]] GVariant* check_update(std::int32_t number) const;

private:
    struct Entry {
        MenuItem item; // without its children; they are entries of their own
        std::int32_t parent = 0;
        std::vector<std::int32_t> children;
    };

    void add(const std::vector<MenuItem>& items, std::int32_t parent);
    [[nodiscard]] const Entry* find(std::int32_t number) const;
    [[nodiscard]] std::optional<std::string> clicked(std::int32_t number,
                                                     std::string_view event) const;

    // entries_[0] is the root.
    std::vector<Entry> entries_{Entry{}};
    std::uint32_t revision_ = 0;
};

// A label with its underscores doubled: a single one marks a mnemonic in the host's menu.
[[nodiscard]] std::string menu_label(std::string_view text);

// "CmdOrCtrl+Shift+R" as the interface's shortcut: [["Control", "Shift", "R"]]; empty for none.
[[nodiscard]] std::vector<std::string> shortcut_keys(std::string_view accelerator);

} // namespace parvel::shell::gtk
