#include "shell/gtk/dbus_menu.hpp"

#include <algorithm>

#include "gio/handles.hpp"

namespace parvel::shell::gtk {

using gio::VariantPtr;

const char* const dbus_menu_xml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

namespace {

std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const char* s = nullptr;
    while (g_variant_iter_next(&iter, "&s", &s)) {
        out.emplace_back(s);
    }
    return out;
}

std::vector<std::int32_t> ints_of(GVariant* array) {
    std::vector<std::int32_t> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    gint32 n = 0;
    while (g_variant_iter_next(&iter, "i", &n)) {
        out.push_back(n);
    }
    return out;
}

GVariant* int_array(const std::vector<std::int32_t>& values) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(),
                                     sizeof(std::int32_t));
}

} // namespace

std::string menu_label(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '_') {
            out += '_';
        }
    }
    return out;
}

std::vector<std::string> shortcut_keys(std::string_view accelerator) {
    std::vector<std::string> keys;
    while (!accelerator.empty()) {
        // A "+" that starts a part is the plus key itself ("CmdOrCtrl++").
        auto end = accelerator.find('+', 1);
        std::string key(accelerator.substr(0, end));
        accelerator.remove_prefix(end == std::string_view::npos ? accelerator.size() : end + 1);
        if (key == "CmdOrCtrl" || key == "Ctrl" || key == "CommandOrControl") {
            key = "Control";
        } else if (key == "Option") {
            key = "Alt";
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

void DbusMenu::set(const Menu& menu) {
    entries_.assign(1, Entry{});
    entries_[0].item.kind = MenuItem::Kind::submenu;
    add(menu, 0);
    ++revision_;
}

void DbusMenu::add(const std::vector<MenuItem>& items, std::int32_t parent) {
    for (const auto& item : items) {
        auto number = static_cast<std::int32_t>(entries_.size());
        Entry entry;
        entry.item = item;
        entry.item.items.clear();
        entry.parent = parent;
        entries_.push_back(std::move(entry));
        entries_[static_cast<std::size_t>(parent)].children.push_back(number);
        if (item.kind == MenuItem::Kind::submenu) {
            add(item.items, number);
        }
    }
}

const DbusMenu::Entry* DbusMenu::find(std::int32_t number) const {
    if (number < 0 || static_cast<std::size_t>(number) >= entries_.size()) {
        return nullptr;
    }
    return &entries_[static_cast<std::size_t>(number)];
}

std::optional<std::int32_t> DbusMenu::set_checked(std::string_view id, bool checked) {
    for (std::size_t i = 1; i < entries_.size(); ++i) {
        auto& item = entries_[i].item;
        if (item.kind == MenuItem::Kind::check && item.id == id) {
            item.checked = checked;
            return static_cast<std::int32_t>(i);
        }
    }
    return std::nullopt;
}

GVariant* DbusMenu::properties(std::int32_t number, const std::vector<std::string>& names) const {
    const Entry* entry = find(number);
    if (!entry) {
        return nullptr;
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    auto put = [&](const char* name, GVariant* value) {
        if (names.empty() || std::ranges::find(names, name) != names.end()) {
            g_variant_builder_add(&props, "{sv}", name, value);
        } else {
            g_variant_unref(g_variant_ref_sink(value));
        }
    };
    const MenuItem& item = entry->item;
    if (number == 0) {
        put("children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&props);
    }
    if (item.kind == MenuItem::Kind::separator) {
        put("type", g_variant_new_string("separator"));
        return g_variant_builder_end(&props);
    }
    put("label", g_variant_new_string(menu_label(item.text).c_str()));
    put("enabled", g_variant_new_boolean(item.enabled));
    put("visible", g_variant_new_boolean(TRUE));
    if (item.kind == MenuItem::Kind::check) {
        put("toggle-type", g_variant_new_string("checkmark"));
        put("toggle-state", g_variant_new_int32(item.checked ? 1 : 0));
    }
    if (item.kind == MenuItem::Kind::submenu) {
        put("children-display", g_variant_new_string("submenu"));
    }
    if (auto keys = shortcut_keys(item.accelerator); !keys.empty()) {
        GVariantBuilder combo;
        g_variant_builder_init(&combo, G_VARIANT_TYPE("as"));
        for (const auto& key : keys) {
            g_variant_builder_add(&combo, "s", key.c_str());
        }
        GVariantBuilder shortcut;
        g_variant_builder_init(&shortcut, G_VARIANT_TYPE("aas"));
        g_variant_builder_add_value(&shortcut, g_variant_builder_end(&combo));
        put("shortcut", g_variant_builder_end(&shortcut));
    }
    return g_variant_builder_end(&props);
}

GVariant* DbusMenu::layout(std::int32_t number, int depth,
                           const std::vector<std::string>& names) const {
    const Entry* entry = find(number);
    if (!entry) {
        return nullptr;
    }
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        for (auto child : entry->children) {
            g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
        }
    }
    return g_variant_new("(i@a{sv}av)", number, properties(number, names), &children);
}

GVariant* DbusMenu::check_update(std::int32_t number) const {
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    if (find(number)) {
        g_variant_builder_add(&updated, "(i@a{sv})", number, properties(number, {"toggle-state"}));
    }
    return g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr);
}

GVariant* DbusMenu::interface_property(std::string_view name) {
    if (name == "Version") {
        return g_variant_new_uint32(3);
    }
    if (name == "TextDirection") {
        return g_variant_new_string("ltr");
    }
    if (name == "Status") {
        return g_variant_new_string("normal");
    }
    if (name == "IconThemePath") {
        return g_variant_new_strv(nullptr, 0);
    }
    return nullptr;
}

std::optional<std::string> DbusMenu::clicked(std::int32_t number, std::string_view event) const {
    const Entry* entry = find(number);
    if (!entry || event != "clicked" || !entry->item.enabled) {
        return std::nullopt;
    }
    auto kind = entry->item.kind;
    if ((kind != MenuItem::Kind::action && kind != MenuItem::Kind::check) ||
        entry->item.id.empty()) {
        return std::nullopt;
    }
    return entry->item.id;
}

MenuAnswer DbusMenu::call(std::string_view method, GVariant* parameters) const {
    MenuAnswer answer;
    auto no_item = [&](std::int32_t number) {
        answer.error = "there is no menu item " + std::to_string(number);
        return std::move(answer);
    };
    if (method == "GetLayout") {
        gint32 parent = 0, depth = 0;
        GVariant* names_v = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_v);
        const VariantPtr names(names_v);
        GVariant* tree = layout(parent, depth, strings_of(names.get()));
        if (!tree) {
            return no_item(parent);
        }
        answer.reply = g_variant_new("(u@(ia{sv}av))", revision_, tree);
    } else if (method == "GetGroupProperties") {
        GVariant* ids_v = nullptr;
        GVariant* names_v = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids_v, &names_v);
        const VariantPtr ids_ref(ids_v);
        const VariantPtr names_ref(names_v);
        auto ids = ints_of(ids_ref.get());
        auto names = strings_of(names_ref.get());
        if (ids.empty()) {
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                ids.push_back(static_cast<std::int32_t>(i));
            }
        }
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        for (auto id : ids) {
            if (GVariant* props = properties(id, names)) {
                g_variant_builder_add(&out, "(i@a{sv})", id, props);
            }
        }
        answer.reply = g_variant_new("(a(ia{sv}))", &out);
    } else if (method == "GetProperty") {
        gint32 id = 0;
        const char* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        GVariant* props = properties(id, {name});
        if (!props) {
            return no_item(id);
        }
        const VariantPtr owned(g_variant_ref_sink(props));
        GVariant* value = g_variant_lookup_value(owned.get(), name, nullptr);
        if (!value) {
            answer.error = "menu item " + std::to_string(id) + " has no property " + name;
            return answer;
        }
        answer.reply = g_variant_new("(v)", value);
        g_variant_unref(value);
    } else if (method == "Event") {
        gint32 id = 0;
        const char* event = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        if (!find(id)) {
            return no_item(id);
        }
        if (auto chosen = clicked(id, event)) {
            answer.chosen.push_back(std::move(*chosen));
        }
        answer.reply = g_variant_new("()");
    } else if (method == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        std::vector<std::int32_t> errors;
        gint32 id = 0;
        const char* event = nullptr;
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
            if (!find(id)) {
                errors.push_back(id);
            } else if (auto chosen = clicked(id, event)) {
                answer.chosen.push_back(std::move(*chosen));
            }
        }
        g_variant_iter_free(events);
        answer.reply = g_variant_new("(@ai)", int_array(errors));
    } else if (method == "AboutToShow") {
        gint32 id = 0;
        g_variant_get(parameters, "(i)", &id);
        if (!find(id)) {
            return no_item(id);
        }
        // The menu is always up to date: it changes only through set() and set_checked().
        answer.reply = g_variant_new("(b)", FALSE);
    } else if (method == "AboutToShowGroup") {
        GVariant* ids_v = nullptr;
        g_variant_get(parameters, "(@ai)", &ids_v);
        const VariantPtr ids(ids_v);
        std::vector<std::int32_t> errors;
        for (auto id : ints_of(ids.get())) {
            if (!find(id)) {
                errors.push_back(id);
            }
        }
        answer.reply = g_variant_new("(@ai@ai)", int_array({}), int_array(errors));
    } else {
        answer.unknown_method = true;
        answer.error =
            "no method " + std::string(method) + " in " + std::string(dbus_menu_interface);
    }
    return answer;
}

} // namespace parvel::shell::gtk
