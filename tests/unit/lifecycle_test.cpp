// Hiding the main window: the geometry is saved first, and a failed save is reported, not fatal.

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "window/lifecycle.hpp"
#include "window/state.hpp"

namespace parvel::window {
namespace {

class FakeWindow final : public shell::Window {
public:
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void minimize() override {}
    void unminimize() override {}
    void focus() override {}
    bool is_visible() const override { return visible; }
    bool is_minimized() const override { return false; }
    bool is_fullscreen() const override { return false; }
    void set_fullscreen(bool /*on*/) override {}
    Status set_zoom(double /*factor*/) override { return {}; }
    void reload() override {}
    Status save_geometry() override {
        ++saves;
        return save_result;
    }
    Status set_badge(const std::optional<shell::Badge>& /*badge*/) override { return {}; }
    void start_dragging() override {}
    void toggle_maximize() override {}

    bool visible = true;
    int saves = 0;
    Status save_result;
};

// Only the window reaches a test; the rest of the shell is never looked at.
class FakeShell final : public shell::Shell {
public:
    std::optional<int> hand_over_if_running() override { return std::nullopt; }
    std::expected<int, std::string> run(std::move_only_function<Status()> /*setup*/) override {
        return 0;
    }
    void exit(int /*code*/) override {}
    // Posted tasks run at once, so nothing is ever left to drop.
    bool drop_pending() override { return false; }
    void set_handlers(shell::Handlers /*handlers*/) override {}
    void post(std::move_only_function<void()> task) override { task(); }
    shell::Window* main_window() override { return &window; }
    std::expected<shell::Window*, std::string>
    create_main_window(const shell::WindowOptions& /*options*/) override {
        return &window;
    }
    const std::vector<std::string>& launch_args() const override { return args_; }
    shell::PageChannels& page() override { return page_; }
    void show_message_dialog(const shell::MessageDialog& /*dialog*/,
                             std::move_only_function<void(bool)> /*answer*/) override {}
    void show_save_dialog(const std::string& /*name*/,
                          std::move_only_function<void(shell::SaveAnswer)> /*answer*/) override {}
    Status set_app_menu(const shell::Menu& /*menu*/) override { return {}; }
    std::expected<shell::Tray*, std::string>
    create_tray(const shell::TrayOptions& /*options*/) override {
        return std::unexpected("no tray");
    }
    shell::Tray* tray() override { return nullptr; }
    void read_clipboard(std::move_only_function<void(std::expected<std::string, std::string>)>
                        /*answer*/) override {}
    Status write_clipboard(std::string_view /*text*/) override { return {}; }

    FakeWindow window;

private:
    // Events go nowhere: the tests look at the window.
    struct NoPage final : shell::PageChannels {
        void emit(std::string_view /*event*/, const Json& /*payload*/) override {}
        void send_channel(std::uint32_t /*channel*/, shell::ChannelMessage /*message*/) override {}
        std::uint32_t listen(std::string_view /*event*/, std::uint32_t /*channel*/) override {
            return 1;
        }
        void unlisten(std::uint32_t /*id*/) override {}
    } page_;
    std::vector<std::string> args_;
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
