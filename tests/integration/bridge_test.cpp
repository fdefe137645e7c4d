// Command calls through the host: what the page may call, and how arguments are checked.
#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace parvel::testing {
namespace {

class BridgeTest : public ::testing::Test {
protected:
    TempDir dir;
    Headless host{{.args = {"--data-dir", dir.path().string()}}};
};

TEST_F(BridgeTest, RefusesUnknownCommandsAndForeignCallers) {
    EXPECT_EQ(host.call_error("no_such_command"), "command \"no_such_command\" not found");

    struct Case {
        const char* window;
        bool local;
    };
    for (auto c : {Case{"other", true}, Case{"main", false}, Case{"other", false}}) {
        host.send(Json{{"id", "foreign"},
                       {"cmd", "desktop_state"},
                       {"args", Json::object()},
                       {"from", {{"window", c.window}, {"local", c.local}}}});
        auto answer = host.wait_for([](const Json& l) { return l.value("id", "") == "foreign"; });
        ASSERT_TRUE(answer.contains("err")) << c.window << " " << c.local;
        EXPECT_NE(answer["err"].get<std::string>().find("not allowed"), std::string::npos);
    }
    // The same call from the main window's own content goes through.
    EXPECT_TRUE(host.call("desktop_state").contains("ok"));
}

TEST_F(BridgeTest, RejectsBadArgumentsBeforeTheHandlerRuns) {
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {"set_unsaved", Json::object(), "missing argument \"on\" of command \"set_unsaved\""},
        {"set_unsaved",
         {{"on", "yes"}},
         "invalid argument \"on\" of command \"set_unsaved\": expected a boolean, found a string"},
        {"set_do_not_disturb",
         {{"on", nullptr}},
         "invalid argument \"on\" of command \"set_do_not_disturb\": expected a boolean, found "
         "null"},
        {"zoom",
         {{"step", 1.5}},
         "invalid argument \"step\" of command \"zoom\": expected an integer from "
         "-9223372036854775808 to 9223372036854775807, found 1.5"},
        {"zoom",
         {{"step", 1.0}},
         "invalid argument \"step\" of command \"zoom\": expected an integer from "
         "-9223372036854775808 to 9223372036854775807, found 1.0"},
        {"zoom",
         {{"step", 9223372036854775808ull}},
         "invalid argument \"step\" of command \"zoom\": expected an integer from "
         "-9223372036854775808 to 9223372036854775807, found 9223372036854775808"},
        {"set_language",
         {{"language", "de"}},
         "invalid argument \"language\" of command \"set_language\": expected one of \"ru\", "
         "\"en\", found a string"},
        {"set_language",
         {{"language", "EN"}},
         "invalid argument \"language\" of command \"set_language\": expected one of \"ru\", "
         "\"en\", found a string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.call_error(c.command, c.args), c.error) << c.args.dump();
    }
    // Nothing was stored by any of them: no settings file, no events.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
    for (const auto& e : host.take_events()) {
        EXPECT_NE(e["kind"], "zoom");
        EXPECT_NE(e["kind"], "doNotDisturb");
    }
}

TEST_F(BridgeTest, IgnoresExtraArgumentKeys) {
    auto answer = host.call("set_do_not_disturb", {{"on", true}, {"extra", 1}});
    EXPECT_EQ(answer["ok"], nullptr);
    EXPECT_EQ(host.call("desktop_state")["ok"]["doNotDisturb"], true);
}

TEST_F(BridgeTest, RawBodyIsRefusedByJsonCommandsArgumentRules) {
    // A raw body carries no JSON arguments: a command that needs one reports it missing.
    auto answer = host.call_raw("set_unsaved", "abc", {{"x-id", "7"}});
    EXPECT_EQ(answer["err"], "missing argument \"on\" of command \"set_unsaved\"");
}

TEST_F(BridgeTest, ShellCommandsPassThePermissionSet) {
    auto listen = host.call("plugin:event|listen", {{"event", "desktop"}, {"handler", 3}});
    ASSERT_TRUE(listen["ok"].is_number_unsigned()) << listen.dump();
    EXPECT_EQ(
        host.call("plugin:event|unlisten", {{"event", "desktop"}, {"eventId", listen["ok"]}})["ok"],
        nullptr);
    EXPECT_EQ(host.call("plugin:window|internal_toggle_maximize")["ok"], nullptr);
    EXPECT_EQ(host.call("plugin:window|start_dragging")["ok"], nullptr);
    // Other shell components are not callable from the page.
    EXPECT_EQ(host.call_error("plugin:clipboard-manager|read_text"),
              "command \"plugin:clipboard-manager|read_text\" not found");
}

TEST_F(BridgeTest, DesktopStateHasItsKeysInOrder) {
    Json state = host.call("desktop_state")["ok"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : state.items()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"visible", "fullscreen", "doNotDisturb", "autostart",
                                              "updates", "zoom", "version", "deviceName"}));
    EXPECT_EQ(state["visible"], true);
    EXPECT_EQ(state["fullscreen"], false);
    EXPECT_EQ(state["autostart"], false);
    EXPECT_EQ(state["updates"], false);
    EXPECT_EQ(state["zoom"], 1.0);
    EXPECT_EQ(state["version"], "0.1.0");
    EXPECT_FALSE(state["deviceName"].get<std::string>().empty());
}

TEST(HostLifecycle, EndOfInputEndsCleanly) {
    TempDir dir;
    auto [status, err] = run_headless_to_end({.args = {"--data-dir", dir.path().string()}});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
}

TEST(HostLifecycle, SetupFailureExitsWith101) {
    // Without a data-folder override, HOME or XDG_DATA_HOME the data folder cannot be found.
    auto [status, err] =
        run_headless_to_end({.env = {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}}});
    EXPECT_EQ(status, 101);
    EXPECT_EQ(err, "the desktop app failed to start: the data folder cannot be found: HOME is not "
                   "set\n");
}

TEST(HostLifecycle, DataFolderFollowsXdgDataHome) {
    TempDir dir;
    {
        Headless host({.env = {{"XDG_DATA_HOME", dir.path().string()}}});
        host.call("set_do_not_disturb", {{"on", true}});
        EXPECT_EQ(host.finish(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "com.parvel.desktop/settings.json"));
}

} // namespace
} // namespace parvel::testing
