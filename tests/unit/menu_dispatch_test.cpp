// What a chosen menu item does: each id of ours to its one action, anything else to none.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "menu/dispatch.hpp"
#include "menu/menus.hpp"
#include "settings/settings.hpp"

namespace parvel::menu {
namespace {

// The actions as the names of the calls they got, in order.
struct Recorded {
    std::vector<std::string> calls;

    MenuActions actions() {
        auto note = [this](std::string call) {
            return [this, call = std::move(call)] { calls.push_back(call); };
        };
        return {
            .show_window = note("show_window"),
            .quit = note("quit"),
            .toggle_do_not_disturb = note("toggle_do_not_disturb"),
            .reload = note("reload"),
            .show_inspector = note("show_inspector"),
            .zoom = [this](int step) { calls.push_back("zoom " + std::to_string(step)); },
            .show_page_view =
                [this](std::string_view kind) { calls.push_back("page " + std::string(kind)); },
        };
    }
};

TEST(MenuDispatch, EachItemRunsItsOneAction) {
    struct Case {
        std::string_view item;
        std::string call; // empty: nothing runs
    };
    const Case cases[] = {
        {"open", "show_window"},
        {"quit", "quit"},
        {"quiet", "toggle_do_not_disturb"},
        {"reload", "reload"},
        {"inspector", "show_inspector"},
        {"zoom-in", "zoom 1"},
        {"zoom-out", "zoom -1"},
        {"zoom-reset", "zoom 0"},
        {"settings", "page settings"},
        {"updates", "page checkUpdates"},
        // Not ours: the shell's standard items carry no id, and ids match whole and exactly.
        {"", ""},
        {"Quit", ""},
        {"quit ", ""},
        {"zoom", ""},
        {"checkUpdates", ""},
    };
    for (const auto& c : cases) {
        Recorded recorded;
        dispatch(recorded.actions(), c.item);
        const std::vector<std::string> expected =
            c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call};
        EXPECT_EQ(recorded.calls, expected) << "item \"" << c.item << "\"";
    }
}

std::vector<std::string> ids_of(const shell::Menu& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) {
        if (!item.id.empty()) {
            ids.push_back(item.id);
        }
        for (auto& id : ids_of(item.items)) {
            ids.push_back(std::move(id));
        }
    }
    return ids;
}

// An item the menus offer but the dispatch does not know would do nothing when chosen.
TEST(MenuDispatch, EveryItemOfBothMenusDoesSomething) {
    for (Language language : {Language::en, Language::ru}) {
        const Texts& t = texts_for(language);
        auto ids = ids_of(app_menu(t, /*updates=*/true, /*inspector=*/true));
        for (auto& id : ids_of(tray_menu(t, false))) {
            ids.push_back(std::move(id));
        }
        ASSERT_FALSE(ids.empty());
        for (const auto& id : ids) {
            Recorded recorded;
            dispatch(recorded.actions(), id);
            EXPECT_EQ(recorded.calls.size(), 1u) << "item \"" << id << "\"";
        }
    }
}

} // namespace
} // namespace parvel::menu
