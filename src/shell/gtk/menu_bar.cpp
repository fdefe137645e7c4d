// The main window's menu bar.

#include "shell/gtk/menu_bar.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "shell/gtk/accelerator.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"

namespace parvel::shell::gtk {
namespace {

// The id of an action or check item, and the name of a standard item ("close_window"), kept on
// the widget for reading the menu bar back.
constexpr const char* id_key = "parvel-menu-id";
constexpr const char* standard_key = "parvel-menu-standard";

// What one item does; owned by the item's "activate" handler.
struct ItemAction {
    std::shared_ptr<const MenuBarActions> actions;
    MenuItem::Kind kind;
    std::string id;
    StandardItem standard;
};

void on_activate(GtkMenuItem*, gpointer data) {
    const auto& action = *static_cast<ItemAction*>(data);
    if (action.kind == MenuItem::Kind::standard) {
        if (action.actions->standard) {
            action.actions->standard(action.standard);
        }
    } else if (action.actions->item) {
        action.actions->item(action.id);
    }
}

GdkModifierType modifiers_of(const Accelerator& a);

// What the pressed key gives in `group`: its key value and the modifiers held that its level
// did not use.
std::optional<Accelerator> reading_in_group(GdkKeymap* keymap, const GdkEventKey& event,
                                            int group) {
    guint key = 0;
    GdkModifierType consumed = GdkModifierType(0);
    if (!gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode,
                                             GdkModifierType(event.state), group, &key, nullptr,
                                             nullptr, &consumed)) {
        return std::nullopt;
    }
    auto held = GdkModifierType(event.state);
    gdk_keymap_add_virtual_modifiers(keymap, &held); // Mod4 as Super
    const unsigned left = held & ~consumed & gtk_accelerator_get_default_mod_mask();
    return Accelerator{.key = gdk_keyval_to_lower(key),
                       .control = (left & GDK_CONTROL_MASK) != 0,
                       .shift = (left & GDK_SHIFT_MASK) != 0,
                       .alt = (left & GDK_MOD1_MASK) != 0,
                       .super = (left & GDK_SUPER_MASK) != 0};
}

GdkModifierType modifiers_of(const Accelerator& a) {
    unsigned mask = 0;
    mask |= a.control ? GDK_CONTROL_MASK : 0;
    mask |= a.shift ? GDK_SHIFT_MASK : 0;
    mask |= a.alt ? GDK_MOD1_MASK : 0;
    mask |= a.super ? GDK_SUPER_MASK : 0;
    return GdkModifierType(mask);
}

void add_items(GtkMenuShell* shell, const Menu& menu, GtkAccelGroup* accelerators,
               const std::shared_ptr<const MenuBarActions>& actions) {
    for (const auto& item : menu) {
        GtkWidget* widget = nullptr;
        switch (item.kind) {
        case MenuItem::Kind::separator:
            widget = gtk_separator_menu_item_new();
            break;
        case MenuItem::Kind::submenu: {
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            GtkWidget* submenu = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
            add_items(GTK_MENU_SHELL(submenu), item.items, accelerators, actions);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            break;
        }
        case MenuItem::Kind::check:
            widget = gtk_check_menu_item_new_with_label(item.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
            break;
        case MenuItem::Kind::action:
        case MenuItem::Kind::standard:
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            break;
        }
        if (item.kind == MenuItem::Kind::action || item.kind == MenuItem::Kind::check ||
            item.kind == MenuItem::Kind::standard) {
            if (item.kind == MenuItem::Kind::standard) {
                std::string name(standard_item_name(item.standard));
                g_object_set_data_full(G_OBJECT(widget), standard_key, g_strdup(name.c_str()),
                                       g_free);
            } else {
                g_object_set_data_full(G_OBJECT(widget), id_key, g_strdup(item.id.c_str()), g_free);
            }
            // Connected after the check mark is set, so building sends no event.
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_activate),
                new ItemAction{actions, item.kind, item.id, item.standard},
                [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); },
                GConnectFlags(0));
            // Standard items carry no accelerator: a window accelerator is matched before the
            // focused web view sees the key, so Ctrl+C, Ctrl+Z and the like on the menu would
            // keep the page's own key handlers (its editors' undo, for one) from ever seeing
            // them. The web view does these edits itself from the keyboard.
            if (auto a = parse_accelerator(item.accelerator)) {
                gtk_widget_add_accelerator(widget, "activate", accelerators, a->key,
                                           modifiers_of(*a), GTK_ACCEL_VISIBLE);
            }
        }
        gtk_widget_set_sensitive(widget, TRUE); // every item is enabled
        gtk_menu_shell_append(shell, widget);
    }
}

// The accelerator of the item's "activate" as its label shows it ("Ctrl+R"): the key the
// item's accelerator group holds for it, written by GTK. Empty for none.
std::string accelerator_label(GtkWidget* widget) {
    std::string shown;
    GList* closures = gtk_widget_list_accel_closures(widget);
    for (GList* l = closures; l && shown.empty(); l = l->next) {
        auto* closure = static_cast<GClosure*>(l->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        GtkAccelKey* key = group ? gtk_accel_group_find(
                                       group,
                                       [](GtkAccelKey*, GClosure* c, gpointer wanted) -> gboolean {
                                           return c == wanted;
                                       },
                                       closure)
                                 : nullptr;
        if (key && key->accel_key != 0) {
            GCharPtr label(gtk_accelerator_get_label(key->accel_key, key->accel_mods));
            shown = label.get();
        }
    }
    g_list_free(closures);
    return shown;
}

Json describe_shell(GtkMenuShell* shell) {
    Json items = Json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next) {
        auto* widget = GTK_WIDGET(l->data);
        Json out = Json::object();
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            out["kind"] = "separator";
            items.push_back(std::move(out));
            continue;
        }
        auto* item = GTK_MENU_ITEM(widget);
        const char* label = gtk_menu_item_get_label(item);
        out["label"] = label ? label : "";
        out["mnemonic"] = gtk_menu_item_get_use_underline(item) != FALSE;
        out["enabled"] = gtk_widget_get_sensitive(widget) != FALSE;
        if (auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), id_key))) {
            out["id"] = id;
        }
        if (auto* name =
                static_cast<const char*>(g_object_get_data(G_OBJECT(widget), standard_key))) {
            out["standard"] = name;
        }
        if (GTK_IS_CHECK_MENU_ITEM(widget)) {
            out["checked"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
        }
        if (auto shown = accelerator_label(widget); !shown.empty()) {
            out["accelerator"] = shown;
        }
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(item)) {
            out["items"] = describe_shell(GTK_MENU_SHELL(submenu));
        }
        items.push_back(std::move(out));
    }
    g_list_free(children);
    return items;
}

GtkMenuItem* find_item(GtkMenuShell* shell, std::string_view id) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkMenuItem* found = nullptr;
    for (GList* l = children; l && !found; l = l->next) {
        if (!GTK_IS_MENU_ITEM(l->data)) {
            continue;
        }
        auto* item = GTK_MENU_ITEM(l->data);
        auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key));
        auto* standard = static_cast<const char*>(g_object_get_data(G_OBJECT(item), standard_key));
        if ((own && id == own) || (standard && id == standard)) {
            found = item;
        } else if (GtkWidget* submenu = gtk_menu_item_get_submenu(item)) {
            found = find_item(GTK_MENU_SHELL(submenu), id);
        }
    }
    g_list_free(children);
    return found;
}

} // namespace

Status check_menu(const Menu& menu) {
    for (const auto& item : menu) {
        if (!item.accelerator.empty() && !parse_accelerator(item.accelerator)) {
            return std::unexpected("the accelerator \"" + item.accelerator + "\" of \"" +
                                   item.text + "\" is not valid");
        }
        if (auto status = check_menu(item.items); !status) {
            return status;
        }
    }
    return {};
}

GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accelerators,
                          const MenuBarActions& actions) {
    GtkWidget* bar = gtk_menu_bar_new();
    add_items(GTK_MENU_SHELL(bar), menu, accelerators,
              std::make_shared<const MenuBarActions>(actions));
    return bar;
}

Json describe_menu_bar(GtkWidget* bar) {
    return bar ? describe_shell(GTK_MENU_SHELL(bar)) : Json::array();
}

bool activate_accelerator(GtkWindow* window, GtkAccelGroup* accelerators,
                          const GdkEventKey& event) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(window)));
    // The groups the keymap has, from the groups any of its keys is on.
    GdkKeymapKey* keys = nullptr;
    guint* values = nullptr;
    gint count = 0;
    int groups = event.group + 1;
    if (gdk_keymap_get_entries_for_keycode(keymap, event.hardware_keycode, &keys, &values,
                                           &count)) {
        for (gint i = 0; i < count; ++i) {
            groups = std::max(groups, keys[i].group + 1);
        }
        g_free(keys);
        g_free(values);
    }
    std::vector<std::optional<Accelerator>> by_group;
    for (int group = 0; group < groups; ++group) {
        by_group.push_back(reading_in_group(keymap, event, group));
    }
    auto bound = [accelerators](const Accelerator& a) {
        struct Wanted {
            guint key;
            GdkModifierType modifiers;
        } wanted{a.key, modifiers_of(a)};
        return gtk_accel_group_find(
                   accelerators,
                   [](GtkAccelKey* key, GClosure*, gpointer data) -> gboolean {
                       const auto& w = *static_cast<const Wanted*>(data);
                       return key->accel_key == w.key && key->accel_mods == w.modifiers;
                   },
                   &wanted) != nullptr;
    };
    const auto chosen = choose_accelerator(by_group, static_cast<std::size_t>(event.group), bound);
    return chosen &&
           gtk_accel_groups_activate(G_OBJECT(window), chosen->key, modifiers_of(*chosen)) != FALSE;
}

bool activate_menu_item(GtkWidget* bar, std::string_view id) {
    GtkMenuItem* item = bar ? find_item(GTK_MENU_SHELL(bar), id) : nullptr;
    if (!item) {
        return false;
    }
    gtk_menu_item_activate(item);
    return true;
}

Status GtkShell::set_app_menu(const Menu& menu) {
    if (auto status = check_menu(menu); !status) {
        return status;
    }
    app_menu_ = menu;
    if (window_) {
        attach_app_menu();
    }
    return {};
}

void GtkShell::attach_app_menu() {
    MenuBarActions actions{
        .item = [this](std::string_view id) { core_.handlers().menu_event(id); },
        .standard =
            [this](StandardItem item) {
                if (window_) {
                    window_->run_standard(item);
                }
            },
    };
    window_->set_menu_bar(build_menu_bar(*app_menu_, window_->accelerators(), actions));
}

Json GtkShell::menu_bar_json() const {
    return describe_menu_bar(window_ ? window_->menu_bar() : nullptr);
}

bool GtkShell::activate_app_menu_item(std::string_view id) {
    return activate_menu_item(window_ ? window_->menu_bar() : nullptr, id);
}

} // namespace parvel::shell::gtk
