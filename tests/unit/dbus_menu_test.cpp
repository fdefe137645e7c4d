#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/gtk/dbus_menu.hpp"
#include "shell/gtk/launcher_entry.hpp"
#include "shell/gtk/status_notifier.hpp"

namespace parvel::shell::gtk {
namespace {

// Owns a GVariant, sinking a floating one.
struct Owned {
    explicit Owned(GVariant* value) : v(value ? g_variant_ref_sink(value) : nullptr) {}
    ~Owned() {
        if (v) {
            g_variant_unref(v);
        }
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    [[nodiscard]] std::string text() const {
        if (!v) {
            return "(null)";
        }
        char* s = g_variant_print(v, TRUE);
        std::string out(s);
        g_free(s);
        return out;
    }
    GVariant* v;
};

Menu tray_menu(bool quiet) {
    return {MenuItem::action("open", "Open"), MenuItem::separator(),
            MenuItem::check("quiet", "Do Not Disturb", quiet), MenuItem::separator(),
            MenuItem::action("quit", "Quit Parvel")};
}

GVariant* params(const char* format, auto... args) {
    return g_variant_new(format, args...);
}

TEST(DbusMenu, LayoutNumbersTheItemsAndDescribesEachKind) {
    DbusMenu menu;
    menu.set(tray_menu(true));
    Owned layout(menu.layout(0, -1));
    EXPECT_EQ(layout.text(),
              "(0, {'children-display': <'submenu'>}, ["
              "<(1, {'label': <'Open'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
              "<(2, {'type': <'separator'>}, @av [])>, "
              "<(3, {'label': <'Do Not Disturb'>, 'enabled': <true>, 'visible': <true>, "
              "'toggle-type': <'checkmark'>, 'toggle-state': <1>}, @av [])>, "
              "<(4, {'type': <'separator'>}, @av [])>, "
              "<(5, {'label': <'Quit Parvel'>, 'enabled': <true>, 'visible': <true>}, @av [])>])");
}

TEST(DbusMenu, LayoutFollowsDepthPropertyNamesAndSubmenus) {
    DbusMenu menu;
    auto disabled = MenuItem::action("b", "B_x", "CmdOrCtrl+Shift+R");
    disabled.enabled = false;
    menu.set({MenuItem::submenu("Sub", {MenuItem::action("a", "A"), disabled}),
              MenuItem::action("c", "C")});
    struct Case {
        std::int32_t parent;
        int depth;
        std::vector<std::string> names;
        const char* want;
    };
    const Case cases[] = {
        {0, 0, {"label"}, "(0, @a{sv} {}, @av [])"},
        {0,
         1,
         {"label"},
         "(0, @a{sv} {}, [<(1, {'label': <'Sub'>}, @av [])>, "
         "<(4, {'label': <'C'>}, @av [])>])"},
        {1,
         -1,
         {"label", "enabled"},
         "(1, {'label': <'Sub'>, 'enabled': <true>}, "
         "[<(2, {'label': <'A'>, 'enabled': <true>}, @av [])>, "
         "<(3, {'label': <'B__x'>, 'enabled': <false>}, @av [])>])"},
        {1, 0, {"children-display"}, "(1, {'children-display': <'submenu'>}, @av [])"},
        {3, 0, {"shortcut"}, "(3, {'shortcut': <[['Control', 'Shift', 'R']]>}, @av [])"},
    };
    for (const auto& c : cases) {
        Owned layout(menu.layout(c.parent, c.depth, c.names));
        EXPECT_EQ(layout.text(), c.want) << c.parent << " " << c.depth;
    }
    EXPECT_EQ(menu.layout(5, -1), nullptr);
    EXPECT_EQ(menu.layout(-1, -1), nullptr);
}

TEST(DbusMenu, MethodsAnswerWithTheInterfaceTypes) {
    DbusMenu menu;
    menu.set(tray_menu(false));
    menu.set(tray_menu(false));
    struct Case {
        const char* method;
        GVariant* params;
        const char* want; // the printed reply, or the error when it starts with "!"
    };
    const char* no_names[] = {nullptr};
    const char* label[] = {"label", nullptr};
    const gint32 some[] = {1, 3, 9};
    const Case cases[] = {
        {"GetLayout", params("(ii^as)", 3, 0, label),
         "(uint32 2, (3, {'label': <'Do Not Disturb'>}, @av []))"},
        {"GetLayout", params("(ii^as)", 8, -1, no_names), "!there is no menu item 8"},
        {"GetGroupProperties",
         params("(@ai^as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, some, 3, 4), label),
         "([(1, {'label': <'Open'>}), (3, {'label': <'Do Not Disturb'>})],)"},
        {"GetProperty", params("(is)", 3, "toggle-state"), "(<0>,)"},
        {"GetProperty", params("(is)", 3, "icon-name"), "!menu item 3 has no property icon-name"},
        {"GetProperty", params("(is)", 7, "label"), "!there is no menu item 7"},
        {"AboutToShow", params("(i)", 0), "(false,)"},
        {"AboutToShow", params("(i)", 6), "!there is no menu item 6"},
        {"AboutToShowGroup",
         params("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, some, 3, 4)),
         "(@ai [], [9])"},
        {"Event", params("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u), "()"},
        {"Event", params("(isvu)", 12, "clicked", g_variant_new_int32(0), 0u),
         "!there is no menu item 12"},
        {"Poke", params("()"), "!no method Poke in com.canonical.dbusmenu"},
    };
    for (const auto& c : cases) {
        Owned in(c.params);
        MenuAnswer answer = menu.call(c.method, in.v);
        Owned reply(answer.reply);
        std::string got = answer.reply ? reply.text() : "!" + answer.error;
        EXPECT_EQ(got, c.want) << c.method;
        EXPECT_TRUE(answer.chosen.empty()) << c.method;
        EXPECT_EQ(answer.unknown_method, std::string_view(c.method) == "Poke");
    }
}

// A click chooses an action or check item by its id; nothing else is chosen.
TEST(DbusMenu, ClickedEventsChooseEnabledItemsOnly) {
    DbusMenu menu;
    auto off = MenuItem::action("off", "Off");
    off.enabled = false;
    auto items = tray_menu(false);
    items.push_back(off);
    items.push_back(MenuItem::of(StandardItem::copy, "Copy"));
    menu.set(items);
    struct Case {
        std::int32_t item;
        const char* event;
        std::vector<std::string> chosen;
    };
    const Case cases[] = {
        {1, "clicked", {"open"}}, {3, "clicked", {"quiet"}}, {5, "clicked", {"quit"}},
        {1, "hovered", {}},       {2, "clicked", {}},        {6, "clicked", {}},
        {7, "clicked", {}},       {0, "clicked", {}},
    };
    for (const auto& c : cases) {
        Owned in(params("(isvu)", c.item, c.event, g_variant_new_string(""), 0u));
        MenuAnswer answer = menu.call("Event", in.v);
        Owned reply(answer.reply);
        EXPECT_EQ(answer.chosen, c.chosen) << c.item << " " << c.event;
    }
    // A group of events: the clicks in order, the unknown items reported.
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    for (auto [id, event] :
         {std::pair{5, "clicked"}, {40, "clicked"}, {3, "clicked"}, {1, "opened"}}) {
        g_variant_builder_add(&events, "(isvu)", id, event, g_variant_new_int32(0), 0u);
    }
    Owned in(g_variant_new("(a(isvu))", &events));
    MenuAnswer answer = menu.call("EventGroup", in.v);
    Owned reply(answer.reply);
    EXPECT_EQ(reply.text(), "([40],)");
    EXPECT_EQ(answer.chosen, (std::vector<std::string>{"quit", "quiet"}));
}

TEST(DbusMenu, CheckMarksChangeWithoutANewLayout) {
    DbusMenu menu;
    menu.set(tray_menu(false));
    auto revision = menu.revision();
    auto number = menu.set_checked("quiet", true);
    ASSERT_EQ(number, 3);
    EXPECT_EQ(menu.revision(), revision);
    Owned update(menu.check_update(*number));
    EXPECT_EQ(update.text(), "([(3, {'toggle-state': <1>})], @a(ias) [])");
    Owned property(menu.properties(3, {"toggle-state"}));
    EXPECT_EQ(property.text(), "{'toggle-state': <1>}");
    EXPECT_FALSE(menu.set_checked("open", true)) << "not a check item";
    EXPECT_FALSE(menu.set_checked("nothing", true));
    // A new menu is a new revision and carries its own check state.
    menu.set(tray_menu(false));
    EXPECT_GT(menu.revision(), revision);
    Owned again(menu.properties(3, {"toggle-state"}));
    EXPECT_EQ(again.text(), "{'toggle-state': <0>}");
}

TEST(DbusMenu, InterfaceProperties) {
    const std::pair<const char*, const char*> cases[] = {{"Version", "uint32 3"},
                                                         {"Status", "'normal'"},
                                                         {"TextDirection", "'ltr'"},
                                                         {"IconThemePath", "@as []"},
                                                         {"Revision", "(null)"}};
    for (auto [name, want] : cases) {
        EXPECT_EQ(Owned(DbusMenu::interface_property(name)).text(), want) << name;
    }
}

TEST(DbusMenu, LabelsAndShortcuts) {
    EXPECT_EQ(menu_label("Quit Parvel"), "Quit Parvel");
    EXPECT_EQ(menu_label("a_b__c"), "a__b____c");
    struct Case {
        const char* accelerator;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"", {}},
        {"CmdOrCtrl+R", {"Control", "R"}},
        {"CmdOrCtrl+,", {"Control", ","}},
        {"CmdOrCtrl+Shift+=", {"Control", "Shift", "="}},
        {"Alt+F4", {"Alt", "F4"}},
        {"CmdOrCtrl++", {"Control", "+"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortcut_keys(c.accelerator), c.keys) << c.accelerator;
    }
}

TEST(StatusNotifierItem, PixmapIsArgbInNetworkOrder) {
    Image image{"two", 2, 1, {0x10, 0x20, 0x30, 0x40, 0xAA, 0xBB, 0xCC, 0xFF}};
    EXPECT_EQ(argb_bytes(image),
              (std::vector<std::uint8_t>{0x40, 0x10, 0x20, 0x30, 0xFF, 0xAA, 0xBB, 0xCC}));
    Owned pixmap(icon_pixmap(image));
    EXPECT_EQ(pixmap.text(), "[(2, 1, [byte 0x40, 0x10, 0x20, 0x30, 0xff, 0xaa, 0xbb, 0xcc])]");
    // An image whose bytes do not fill its size is left out rather than sent torn.
    Image torn{"torn", 2, 2, {1, 2, 3, 4}};
    EXPECT_EQ(Owned(icon_pixmap(torn)).text(), "@a(iiay) []");
    EXPECT_EQ(Owned(icon_pixmap(Image{})).text(), "@a(iiay) []");
}

TEST(StatusNotifierItem, Properties) {
    ItemState state{"main", "Parvel", "Parvel", Image{"dot", 1, 1, {1, 2, 3, 4}}};
    const std::pair<const char*, const char*> cases[] = {
        {"Category", "'ApplicationStatus'"},
        {"Id", "'main'"},
        {"Title", "'Parvel'"},
        {"Status", "'Active'"},
        {"IconPixmap", "[(1, 1, [byte 0x04, 0x01, 0x02, 0x03])]"},
        {"ToolTip", "('', @a(iiay) [], 'Parvel', '')"},
        {"ItemIsMenu", "false"},
        {"Menu", "objectpath '/MenuBar'"},
        {"IconName", "''"},
        {"AttentionIconPixmap", "@a(iiay) []"},
        {"Colour", "(null)"},
    };
    for (auto [name, want] : cases) {
        EXPECT_EQ(Owned(item_property(state, name)).text(), want) << name;
    }
    EXPECT_EQ(item_bus_name(4321, 1), "org.kde.StatusNotifierItem-4321-1");
}

TEST(StatusNotifierItem, OnlyActivateIsALeftClick) {
    struct Case {
        const char* method;
        bool known;
        std::optional<MouseButton> button;
    };
    const Case cases[] = {
        {"Activate", true, MouseButton::left},
        {"SecondaryActivate", true, MouseButton::middle},
        {"ContextMenu", true, MouseButton::right},
        {"Scroll", true, std::nullopt},
        {"activate", false, std::nullopt},
        {"ProvideXdgActivationToken", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto call = item_call(c.method);
        EXPECT_EQ(call.known, c.known) << c.method;
        ASSERT_EQ(call.click.has_value(), c.button.has_value()) << c.method;
        if (call.click) {
            EXPECT_EQ(call.click->button, *c.button) << c.method;
            EXPECT_EQ(call.click->state, ButtonState::released) << c.method;
        }
    }
}

TEST(LauncherEntry, UpdateCarriesTheCountAndWhetherItShows) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {5, "('application://com.parvel.desktop.desktop', {'count': <int64 5>, "
            "'count-visible': <true>})"},
        {250, "('application://com.parvel.desktop.desktop', {'count': <int64 250>, "
              "'count-visible': <true>})"},
        {0, "('application://com.parvel.desktop.desktop', {'count': <int64 0>, "
            "'count-visible': <false>})"},
        {-3, "('application://com.parvel.desktop.desktop', {'count': <int64 0>, "
             "'count-visible': <false>})"},
    };
    for (auto [count, want] : cases) {
        EXPECT_EQ(Owned(launcher_entry_update(count)).text(), want) << count;
    }
}

} // namespace
} // namespace parvel::shell::gtk
