// The shell's own commands, called through the command table as the page calls them: each
// reaches its method on the shell or the window with the arguments the table checked.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "bridge/permissions.hpp"
#include "shell/commands.hpp"
#include "support/idle_shell.hpp"

namespace parvel::shell {
namespace {

// What a call reached, in order, as "name args".
using Record = std::vector<std::string>;

class RecordingWindow final : public test::IdleWindow {
public:
    explicit RecordingWindow(Record& record) : record_(record) {}
    bool is_visible() const override { return true; }
    void start_dragging() override { record_.emplace_back("start_dragging"); }
    void toggle_maximize() override { record_.emplace_back("toggle_maximize"); }

private:
    Record& record_;
};

class RecordingShell final : public test::IdleShell {
public:
    Window* main_window() override { return window ? &*window : nullptr; }
    std::expected<Window*, std::string>
    create_main_window(const WindowOptions& /*options*/) override {
        return &window.emplace(record);
    }
    PageChannels& page() override { return page_; }

    Record record;
    std::optional<RecordingWindow> window;

private:
    struct RecordingPage final : test::IdlePage {
        explicit RecordingPage(Record& r) : record(r) {}
        std::uint32_t listen(std::string_view event, std::uint32_t channel) override {
            record.push_back("listen " + std::string(event) + " " + std::to_string(channel));
            return 9;
        }
        void unlisten(std::uint32_t id) override {
            record.push_back("unlisten " + std::to_string(id));
        }
        Record& record;
    } page_{record};
};

TEST(ShellCommands, ReachTheShellAndItsWindowWithTheirArguments) {
    struct Case {
        const char* command;
        const char* args;
        bool with_window;
        std::string answer; // the JSON answer, or "error: " and its text
        Record reached;
    };
    const Case cases[] = {
        {"plugin:event|listen",
         R"({"event":"desktop","handler":4})",
         false,
         "9",
         {"listen desktop 4"}},
        // The table checks the arguments before the shell sees the call.
        {"plugin:event|listen",
         R"({"event":"desktop"})",
         false,
         "error: missing argument \"handler\" of command \"plugin:event|listen\"",
         {}},
        {"plugin:event|unlisten",
         R"({"event":"desktop","eventId":9})",
         false,
         "null",
         {"unlisten 9"}},
        {"plugin:window|start_dragging", "{}", true, "null", {"start_dragging"}},
        {"plugin:window|internal_toggle_maximize", "{}", true, "null", {"toggle_maximize"}},
        // The window's commands without a window do nothing.
        {"plugin:window|start_dragging", "{}", false, "null", {}},
        {"plugin:window|internal_toggle_maximize", "{}", false, "null", {}},
        {"plugin:window|close", "{}", true, "error: command \"plugin:window|close\" not found", {}},
    };
    boost::asio::io_context io;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        RecordingShell shell;
        if (c.with_window) {
            ASSERT_TRUE(shell.create_main_window({}));
        }
        bridge::CommandTable table(bridge::PermissionSet::builtin(), io.get_executor());
        register_commands(table, shell);
        std::optional<std::string> answer;
        table.dispatch({"main", true}, c.command, bridge::Payload(*parse_tracked(c.args)),
                       [&answer](bridge::Result result) {
                           answer =
                               result ? std::get<Json>(*result).dump() : "error: " + result.error();
                       });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shell.record, c.reached);
    }
}

} // namespace
} // namespace parvel::shell
