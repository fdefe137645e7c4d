// The menu bar as data: the web inspector's item only where the build offers it.
#include <gtest/gtest.h>

#include "menu/menus.hpp"
#include "settings/settings.hpp"

namespace parvel::menu {
namespace {

using shell::MenuItem;

const MenuItem& view_menu(const shell::Menu& bar) {
    return bar.at(2);
}

bool has_id(const shell::Menu& items, std::string_view id) {
    for (const auto& item : items) {
        if (item.id == id || has_id(item.items, id)) {
            return true;
        }
    }
    return false;
}

TEST(AppMenu, TheInspectorItemIsLastInViewOnlyWhenOffered) {
    for (bool updates : {false, true}) {
        EXPECT_FALSE(has_id(app_menu(texts_for(Language::en), updates), inspector_item));
        EXPECT_FALSE(has_id(app_menu(texts_for(Language::en), updates, false), inspector_item));
    }
    struct Case {
        Language language;
        std::string_view label;
    };
    const Case cases[] = {{Language::en, "Developer Tools"},
                          {Language::ru, "Инструменты разработчика"}};
    for (const auto& c : cases) {
        const auto plain = app_menu(texts_for(c.language), false);
        const auto bar = app_menu(texts_for(c.language), false, true);
        const auto& view = view_menu(bar).items;
        ASSERT_EQ(view.size(), view_menu(plain).items.size() + 2);
        EXPECT_EQ(view[view.size() - 2].kind, MenuItem::Kind::separator);
        const MenuItem& item = view.back();
        EXPECT_EQ(item.kind, MenuItem::Kind::action);
        EXPECT_EQ(item.id, inspector_item);
        EXPECT_EQ(item.text, c.label);
        EXPECT_EQ(item.accelerator, "F12");
        // Nothing else moves.
        EXPECT_EQ(shell::menu_json({bar[0], bar[1], bar[3]}),
                  shell::menu_json({plain[0], plain[1], plain[3]}));
    }
}

} // namespace
} // namespace parvel::menu
