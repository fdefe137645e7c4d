// What every shell keeps alike around its platform: the handlers and their defaults, the one
// window and the one tray icon, the entry page and the geometry kept at quit.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/core.hpp"
#include "support/idle_shell.hpp"

namespace parvel::shell {
namespace {

TEST(ShellCore, WithoutANavigationHandlerOnlyOwnPagesAboutAndBlobLoad) {
    auto own = [](std::string_view url) { return url.starts_with("app://localhost/"); };
    struct Case {
        const char* url;
        bool with_own_pages; // the shell has a web view whose origin it knows
        bool allowed;
    };
    const Case cases[] = {
        {"app://localhost/index.html", true, true},
        {"app://localhost/index.html", false, false},
        {"about:blank", true, true},
        {"about:blank", false, true},
        {"blob:app://localhost/1234", false, true},
        {"https://example.com/", true, false},
        {"javascript:alert(1)", true, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ShellCore core({}, c.with_own_pages ? std::function<bool(std::string_view)>(own)
                                            : std::function<bool(std::string_view)>());
        EXPECT_EQ(core.handlers().navigation(c.url), c.allowed) << "before any handlers";
        core.set_handlers({.menu_event = [](std::string_view) {}});
        EXPECT_EQ(core.handlers().navigation(c.url), c.allowed) << "handlers without the rule";
    }

    ShellCore core({}, own);
    std::vector<std::string> asked;
    core.set_handlers({.navigation = [&asked](std::string_view url) {
        asked.emplace_back(url);
        return url == "https://example.com/";
    }});
    EXPECT_TRUE(core.handlers().navigation("https://example.com/"));
    EXPECT_FALSE(core.handlers().navigation("app://localhost/index.html"))
        << "the application's rule replaces the default one";
    EXPECT_EQ(asked.size(), 2u);
}

TEST(ShellCore, HandlersLeftOutDoNothingAndACallAnswersThatNoneTakesIt) {
    ShellCore core({"--hidden"});
    EXPECT_EQ(core.launch_args(), std::vector<std::string>{"--hidden"});
    const Handlers& h = core.handlers();
    h.window_event(WindowEvent::close_requested);
    h.menu_event("quit");
    h.tray_click({});
    h.second_launch({"parvel://open"}, "/");
    h.page_load(PageLoad::started, "app://localhost/");
    h.new_window("https://example.com/");
    h.web_process_gave_up();
    EXPECT_EQ(h.download_started("report.pdf"), std::nullopt) << "the engine's own choice";
    EXPECT_TRUE(h.texts().web_process_ended.empty());
    std::optional<bridge::Result> answer;
    h.invoke({"main", true}, "desktop_state", bridge::Payload{},
             [&answer](bridge::Result result) { answer = std::move(result); });
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), "no command handler");
}

TEST(ShellCore, OneMainWindowAndOneTrayIcon) {
    struct Case {
        const char* label;
        bool exists;
        std::optional<std::string> refused;
    };
    const Case cases[] = {
        {"main", false, std::nullopt},
        {"main", true, "a window labelled main already exists"},
        {"second", false, "only the window main can be built, not second"},
        {"second", true, "a window labelled second already exists"},
    };
    // Any window will do as the one that exists: only its presence is looked at.
    test::IdleWindow existing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WindowOptions options;
        options.label = c.label;
        auto checked = check_new_main_window(c.exists ? &existing : nullptr, options);
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.refused);
    }

    struct NoTray final : Tray {
        Status set_icon(const Image&) override { return {}; }
        Status set_menu(const Menu&) override { return {}; }
        Status set_checked(std::string_view, bool) override { return {}; }
        bool shown() const override { return false; }
    } tray;
    const TrayOptions options{.id = "main"};
    EXPECT_TRUE(check_new_tray(nullptr, options));
    auto second = check_new_tray(&tray, options);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "the tray icon main exists already");
}

TEST(ShellCore, TheEntryPageIsOnTheWebClientsOrigin) {
    struct Case {
        const char* entry;
        const char* url;
    };
    const Case cases[] = {
        {"index.html", "app://localhost/index.html"},
        {"/index.html", "app://localhost/index.html"},
        {"//app/index.html", "app://localhost/app/index.html"},
        {"", "app://localhost/"},
        {"a?b#c", "app://localhost/a?b#c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry_url("app://localhost", c.entry), c.url) << c.entry;
    }
    EXPECT_EQ(entry_url("https://app.localhost", "/index.html"),
              "https://app.localhost/index.html");
}

TEST(ShellCore, QuittingSavesTheGeometryOfAShownWindowAndReportsAFailedSave) {
    struct GeometryWindow final : Window {
        void show() override {}
        void hide() override {}
        void minimize() override {}
        void unminimize() override {}
        void focus() override {}
        bool is_visible() const override { return visible; }
        bool is_minimized() const override { return false; }
        bool is_fullscreen() const override { return false; }
        void set_fullscreen(bool) override {}
        Status set_zoom(double) override { return {}; }
        void reload() override {}
        Status save_geometry() override {
            ++saves;
            return result;
        }
        Status set_badge(const std::optional<Badge>&) override { return {}; }
        void start_dragging() override {}
        void toggle_maximize() override {}
        bool visible = true;
        int saves = 0;
        Status result;
    };
    struct Case {
        const char* name;
        bool visible;
        Status result;
        int saves;
        std::string logged;
    };
    const Case cases[] = {
        {"shown", true, {}, 1, ""},
        {"hidden: saved when it was hidden", false, {}, 0, ""},
        {"not saved", true, std::unexpected("the window geometry is not saved: disk full"), 1,
         "the window geometry is not saved: disk full\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryWindow window;
        window.visible = c.visible;
        window.result = c.result;
        ::testing::internal::CaptureStderr();
        save_geometry_at_quit(&window);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged);
        EXPECT_EQ(window.saves, c.saves);
    }
    save_geometry_at_quit(nullptr); // no window: nothing to keep
}

} // namespace
} // namespace parvel::shell
