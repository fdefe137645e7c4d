// Hiding the main window: the geometry is saved first, and a failed save is reported, not fatal.

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "support/idle_shell.hpp"
#include "window/lifecycle.hpp"
#include "window/state.hpp"

namespace parvel::window {
namespace {

class FakeWindow final : public test::IdleWindow {
public:
    void show() override { visible = true; }
    void hide() override { visible = false; }
    bool is_visible() const override { return visible; }
    Status save_geometry() override {
        ++saves;
        return save_result;
    }

    bool visible = true;
    int saves = 0;
    Status save_result;
};

// Only the window reaches a test; the rest of the shell is never looked at.
class FakeShell final : public test::IdleShell {
public:
    shell::Window* main_window() override { return &window; }
    std::expected<shell::Window*, std::string>
    create_main_window(const shell::WindowOptions& /*options*/) override {
        return &window;
    }

    FakeWindow window;
};

TEST(HideMainWindow, SavesTheGeometryAndReportsAFailedSave) {
    struct Case {
        const char* name;
        Status save_result;
        std::string logged;
    };
    const Case cases[] = {
        {"saved", {}, ""},
        {"not saved",
         std::unexpected("the window geometry is not saved: rename /x/.w.AbC123: No space left"),
         "the window geometry is not saved: rename /x/.w.AbC123: No space left\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        shell.window.save_result = c.save_result;
        auto settings = Settings::load({}, [] { return std::vector<std::string>{}; });
        Shown shown{true, false};
        Unsaved unsaved;
        boost::asio::io_context timers;
        menu::TrayMenu tray_menu;
        const Context context{shell, *settings, shown, unsaved, tray_menu, timers};

        ::testing::internal::CaptureStderr();
        hide_main_window(context);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged);
        EXPECT_EQ(shell.window.saves, 1);
        EXPECT_FALSE(shell.window.visible) << "the window hides either way";
        EXPECT_FALSE(shown.visible);
    }
}

} // namespace
} // namespace parvel::window
