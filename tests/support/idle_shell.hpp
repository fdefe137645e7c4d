// A shell, window and page that do nothing: a test derives from them and overrides only the few
// calls it looks at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace parvel::test {

class IdleWindow : public shell::Window {
public:
    void show() override {}
    void hide() override {}
    void minimize() override {}
    void unminimize() override {}
    void focus() override {}
    bool is_visible() const override { return false; }
    bool is_minimized() const override { return false; }
    bool is_fullscreen() const override { return false; }
    void set_fullscreen(bool /*on*/) override {}
    Status set_zoom(double /*factor*/) override { return {}; }
    void reload() override {}
    Status save_geometry() override { return {}; }
    Status set_badge(const std::optional<shell::Badge>& /*badge*/) override { return {}; }
    void start_dragging() override {}
    void toggle_maximize() override {}
};

// Events go nowhere; a listener gets the id 1.
class IdlePage : public shell::PageChannels {
public:
    void emit(std::string_view /*event*/, const Json& /*payload*/) override {}
    void send_channel(std::uint32_t /*channel*/, shell::ChannelMessage /*message*/) override {}
    std::uint32_t listen(std::string_view /*event*/, std::uint32_t /*channel*/) override {
        return 1;
    }
    void unlisten(std::uint32_t /*id*/) override {}
};

// Posted tasks run at once, so nothing is ever left to drop; it has no window and no tray.
class IdleShell : public shell::Shell {
public:
    std::optional<int> hand_over_if_running() override { return std::nullopt; }
    std::expected<int, std::string> run(std::move_only_function<Status()> /*setup*/) override {
        return 0;
    }
    void exit(int /*code*/) override {}
    bool drop_pending() override { return false; }
    void set_handlers(shell::Handlers /*handlers*/) override {}
    void post(std::move_only_function<void()> task) override { task(); }
    shell::Window* main_window() override { return nullptr; }
    std::expected<shell::Window*, std::string>
    create_main_window(const shell::WindowOptions& /*options*/) override {
        return std::unexpected("no window");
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

private:
    IdlePage page_;
    std::vector<std::string> args_;
};

} // namespace parvel::test
