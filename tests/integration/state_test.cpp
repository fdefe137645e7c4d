// Settings, zoom, language and window state as the web client sees them through the host.
#ifdef _WIN32
#include <system_error>
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "files/utf8_path.hpp"
#include "support/headless.hpp"

namespace parvel::testing {
namespace {

Json kinds(const std::vector<Json>& events) {
    Json out = Json::array();
    for (const auto& e : events) {
        out.push_back(Json::array({e["kind"], e["value"]}));
    }
    return out;
}

HeadlessOptions in_dir(const TempDir& dir,
                       std::map<std::string, std::optional<std::string>> env = {}) {
    // The system language comes from the environment: keep it fixed unless a test sets it.
    env.try_emplace("LANGUAGE", std::nullopt);
    env.try_emplace("LC_ALL", std::nullopt);
    env.try_emplace("LC_MESSAGES", std::nullopt);
    env.try_emplace("LANG", "C.UTF-8");
    return {.args = {"--data-dir", dir.path().string()}, .env = std::move(env)};
}

// Chooses "quit" and waits for the unsaved-changes dialog. The answer to an earlier dialog is
// taken before the next input line, so the new quit always asks again.
Json quit_and_wait_for_dialog(Headless& host) {
    host.send({{"menu", "quit"}});
    return host.wait_for([](const Json& l) { return l.contains("dialog"); });
}

TEST(SettingsFile, HoldsTheExactBytesAfterEachWriter) {
    TempDir dir;
    Headless host(in_dir(dir));
    auto file = dir / "settings.json";
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file is created by the first change only";

    host.call("set_do_not_disturb", {{"on", true}});
    EXPECT_EQ(read_file(file), "{\n  \"language\": null,\n  \"do_not_disturb\": true,\n  "
                               "\"tray_explained\": false,\n  \"zoom\": 1.0\n}");
    host.call("zoom", {{"step", 1}});
    host.call("zoom", {{"step", 1}});
    EXPECT_EQ(read_file(file), "{\n  \"language\": null,\n  \"do_not_disturb\": true,\n  "
                               "\"tray_explained\": false,\n  \"zoom\": 1.25\n}");
    host.call("set_language", {{"language", "ru"}});
    EXPECT_EQ(read_file(file), "{\n  \"language\": \"ru\",\n  \"do_not_disturb\": true,\n  "
                               "\"tray_explained\": false,\n  \"zoom\": 1.25\n}");
    // The first close explains the tray (in the chosen language) and remembers it did.
    host.send({{"window", "close"}});
    auto dialog = host.wait_for([](const Json& l) { return l.contains("dialog"); });
    EXPECT_EQ(dialog["title"], "Parvel остаётся на связи");
    EXPECT_EQ(dialog["buttons"], Json::array({"Понятно"}));
    EXPECT_EQ(read_file(file), "{\n  \"language\": \"ru\",\n  \"do_not_disturb\": true,\n  "
                               "\"tray_explained\": true,\n  \"zoom\": 1.25\n}");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.tmp"));
    EXPECT_EQ(host.finish(), 0);

    // A new run reads it all back.
    Headless again(in_dir(dir));
    Json state = again.call("desktop_state")["ok"];
    EXPECT_EQ(state["doNotDisturb"], true);
    EXPECT_EQ(state["zoom"], 1.25);
}

// The data folder's name reaches the host whole, whatever its letters: on Windows the host takes
// its arguments from the wide command line, not from the ANSI code page.
TEST(SettingsFile, IsKeptInADataFolderOfAnyName) {
    TempDir dir;
    const auto data = dir.path() / files::path_from_utf8("данные Ω 数据");
    std::filesystem::create_directory(data);
    auto options = in_dir(dir);
    options.args = {"--data-dir", files::utf8_of(data)};
    Headless host(std::move(options));
    host.call("set_do_not_disturb", {{"on", true}});
    EXPECT_TRUE(std::filesystem::exists(data / "settings.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

// A first start makes its data folder, so that the files saved without settings beside them (the
// window geometry at the first hide) have a place to go.
TEST(SettingsFile, AFirstStartMakesItsDataFolder) {
    TempDir dir;
    const auto data = dir.path() / "not" / "yet";
    auto options = in_dir(dir);
    options.args = {"--data-dir", files::utf8_of(data)};
    Headless host(std::move(options));
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true);
    EXPECT_TRUE(std::filesystem::is_directory(data));
    EXPECT_EQ(host.finish(), 0);
    EXPECT_EQ(host.stderr_text(), "");
}

TEST(SettingsFile, DamagedFilesGiveDefaultsAndStayUntouched) {
    const std::string damaged[] = {
        "{\"zoom\": 1.25,}",                              // trailing comma
        "\xEF\xBB\xBF{\"zoom\": 1.25}",                   // byte-order mark
        "{\"zoom\": 1.25, \"zoom\": 1.5}",                // repeated key
        "{\"language\": \"de\", \"zoom\": 1.25}",         // unknown language
        "{\"do_not_disturb\": 1, \"zoom\": 1.25}",        // wrong type
        "{\"zoom\": \"1.25\", \"do_not_disturb\": true}", // wrong type
        "[1.25]",                                         // not an object
        "{\"zoom\": 1.25",                                // cut short
        "{\"zoom\": 1e999, \"do_not_disturb\": true}",    // not a finite number
    };
    for (const auto& text : damaged) {
        TempDir dir;
        write_file(dir / "settings.json", text);
        Headless host(in_dir(dir));
        Json state = host.call("desktop_state")["ok"];
        EXPECT_EQ(state["zoom"], 1.0) << text;
        EXPECT_EQ(state["doNotDisturb"], false) << text;
        EXPECT_EQ(host.finish(), 0);
        EXPECT_EQ(read_file(dir / "settings.json"), text);
    }
}

TEST(SettingsFile, PartialFilesKeepWhatTheyHold) {
    TempDir dir;
    write_file(dir / "settings.json", "{\"zoom\": 1.25, \"other\": {\"x\": [1, 2]}}");
    Headless host(in_dir(dir));
    Json state = host.call("desktop_state")["ok"];
    EXPECT_EQ(state["zoom"], 1.25);
    EXPECT_EQ(state["doNotDisturb"], false);
    // No value is limited to a range.
    TempDir big;
    write_file(big / "settings.json", "{\"zoom\": 3}");
    Headless host3(in_dir(big));
    EXPECT_EQ(host3.call("desktop_state")["ok"]["zoom"], 3.0);
}

TEST(SettingsFile, FailedSaveKeepsTheValueAndSaysSo) {
    TempDir dir;
    // settings.tmp cannot be created when a folder stands in its place.
    std::filesystem::create_directory(dir / "settings.tmp");
    Headless host(in_dir(dir));
    host.call("set_do_not_disturb", {{"on", true}});
    host.call("zoom", {{"step", -1}});
    EXPECT_EQ(host.call("desktop_state")["ok"]["doNotDisturb"], true);
    EXPECT_EQ(host.call("desktop_state")["ok"]["zoom"], 0.9);
    EXPECT_EQ(host.finish(), 0);
    // The line names the step that failed, on which file, and the system's reason.
#ifdef _WIN32
    const std::string reason = std::system_category().message(ERROR_ACCESS_DENIED);
#else
    const std::string reason = "Is a directory";
#endif
    const std::string line =
        "settings are not saved: create " + (dir / "settings.tmp").string() + ": " + reason + "\n";
    EXPECT_EQ(host.stderr_text(), line + line);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

TEST(Zoom, StepsThroughTheLevelsAndAlwaysAnnounces) {
    struct Case {
        const char* start; // stored factor; nullptr for no file
        std::vector<long long> steps;
        std::vector<double> factors; // announced after each step
    };
    const Case cases[] = {
        {nullptr, {7}, {1.1}},       {nullptr, {-1, -1, -1}, {0.9, 0.8, 0.8}},
        {"1.5", {1, 0}, {1.5, 1.0}}, {"1.05", {1}, {1.25}},
        {"1.05", {-1}, {1.0}},       {"1.0995", {1}, {1.25}}, // within the tolerance of 1.1
        {"2.5", {-1}, {0.9}},                                 // above every level counts as 1.0
        {"0.1", {-5}, {0.8}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.start) {
            write_file(dir / "settings.json", std::string("{\"zoom\": ") + c.start + "}");
        }
        Headless host(in_dir(dir));
        host.call("desktop_state");
        host.take_events();
        Json expected = Json::array();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            host.call("zoom", {{"step", c.steps[i]}});
            expected.push_back(Json::array({"zoom", c.factors[i]}));
        }
        EXPECT_EQ(kinds(host.take_events()), expected) << (c.start ? c.start : "none");
    }
}

TEST(DoNotDisturb, AnnouncesEveryCallAndTheTrayItemToggles) {
    TempDir dir;
    Headless host(in_dir(dir));
    host.call("desktop_state");
    host.take_events();
    host.call("set_do_not_disturb", {{"on", true}});
    host.call("set_do_not_disturb", {{"on", true}});
    host.send({{"menu", "quiet"}});
    host.send({{"menu", "quiet"}});
    EXPECT_EQ(host.call("desktop_state")["ok"]["doNotDisturb"], true);
    EXPECT_EQ(kinds(host.take_events()),
              Json::parse(R"([["doNotDisturb",true],["doNotDisturb",true],
        ["doNotDisturb",false],["doNotDisturb",true]])"));
}

TEST(Language, ExplicitChoiceEqualToTheSystemsIsNotStored) {
    struct Case {
        std::map<std::string, std::optional<std::string>> env;
        const char* system;
    };
    const Case cases[] = {
        {{{"LANGUAGE", "ru_RU"}}, "ru"},
        {{{"LANGUAGE", "RU"}}, "ru"},
        {{{"LC_ALL", "ru_RU.UTF-8"}}, "ru"},
        {{{"LC_MESSAGES", "ru_UA.UTF-8"}}, "ru"},
        {{{"LANG", "ru_RU.UTF-8"}}, "ru"},
        {{{"LANGUAGE", "uk_UA"}, {"LANG", "ru_RU.UTF-8"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "C"}}, "en"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Headless host(in_dir(dir, c.env));
        host.call("set_language", {{"language", c.system}});
        EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"))
            << c.env.begin()->second.value();
        const char* other = std::string(c.system) == "ru" ? "en" : "ru";
        host.call("set_language", {{"language", other}});
        EXPECT_NE(read_file(dir / "settings.json").find(std::string("\"language\": \"") + other),
                  std::string::npos);
    }
}

TEST(Language, StoredNullFollowsTheSystemUntilAChoiceIsMade) {
    TempDir dir;
    write_file(dir / "settings.json", "{\"language\": null}");
    Headless host(in_dir(dir, {{"LANGUAGE", "ru"}}));
    // The unsaved-changes guard speaks the effective language.
    host.call("set_unsaved", {{"on", true}});
    host.send({{"menu", "quit"}});
    auto dialog = host.wait_for([](const Json& l) { return l.contains("dialog"); });
    EXPECT_EQ(dialog["title"], "Есть несохранённые изменения");
    host.send({{"dialog", "message"}, {"answer", false}});
    host.call("set_language", {{"language", "en"}});
    EXPECT_NE(read_file(dir / "settings.json").find("\"language\": \"en\""), std::string::npos);
    dialog = quit_and_wait_for_dialog(host);
    EXPECT_EQ(dialog["title"], "You have unsaved changes");
    EXPECT_EQ(dialog["buttons"], Json::array({"Don\u2019t Save", "Stay"}));
}

TEST(Window, PublishesVisibilityChangesOnce) {
    TempDir dir;
    Headless host(in_dir(dir));
    host.call("desktop_state");
    EXPECT_EQ(kinds(host.take_events()), Json::parse(R"([["visible",true]])"));
    host.send({{"window", "focus"}});
    host.send({{"window", "minimize"}});
    host.send({{"window", "minimize"}});
    host.send({{"window", "restore"}});
    host.call("desktop_state");
    EXPECT_EQ(kinds(host.take_events()), Json::parse(R"([["visible",false],["visible",true]])"));
}

TEST(Window, HiddenStartShowsNothing) {
    TempDir dir;
    auto options = in_dir(dir);
    options.launch = {"--hidden"};
    Headless host(options);
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], false);
    EXPECT_TRUE(host.take_events().empty());
    // A second launch brings the window to the front, even with "--hidden".
    host.send({{"launch", {"--hidden"}}});
    host.call("desktop_state");
    EXPECT_EQ(kinds(host.take_events()), Json::parse(R"([["visible",true]])"));
}

TEST(Window, CloseHidesAfterTheOneTimeExplanation) {
    TempDir dir;
    Headless host(in_dir(dir));
    host.call("desktop_state");
    host.take_events();
    host.send({{"window", "close"}});
    auto dialog = host.wait_for([](const Json& l) { return l.contains("dialog"); });
    EXPECT_EQ(dialog["title"], "Parvel stays connected");
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], true)
        << "visible while the dialog is open";
    host.send({{"dialog", "message"}, {"answer", true}});
    host.call("desktop_state");
    EXPECT_EQ(kinds(host.take_events()), Json::parse(R"([["visible",false]])"));
    // The second close hides at once, with no dialog.
    host.send({{"menu", "open"}});
    host.send({{"window", "close"}});
    EXPECT_EQ(host.call("desktop_state")["ok"]["visible"], false);
    int dialogs = 0;
    for (const auto& l : host.lines()) {
        dialogs += l.contains("dialog");
    }
    EXPECT_EQ(dialogs, 1);
}

TEST(Window, CloseInFullScreenLeavesFullScreenBeforeHiding) {
    TempDir dir;
    write_file(dir / "settings.json", R"({"tray_explained": true})");
    Headless host(in_dir(dir));
    host.send({{"window", "fullscreen"}});
    host.call("desktop_state");
    host.take_events();
    host.send({{"window", "close"}});
    host.wait_for([](const Json& l) {
        return l.contains("event") && l["payload"] == Json{{"kind", "visible"}, {"value", false}};
    });
    EXPECT_EQ(kinds(host.take_events()),
              Json::parse(R"([["fullscreen",false],["visible",false]])"));
    const Json state = host.call("desktop_state")["ok"];
    EXPECT_EQ(state["visible"], false);
    EXPECT_EQ(state["fullscreen"], false);
}

TEST(Quit, AsksOnlyWhileWorkIsUnsaved) {
    TempDir dir;
    {
        Headless host(in_dir(dir));
        host.send({{"menu", "quit"}});
        host.wait_for([](const Json& l) { return l.contains("exit"); });
        EXPECT_EQ(host.finish(), 0);
    }
    Headless host(in_dir(dir));
    host.call("set_unsaved", {{"on", true}});
    host.send({{"menu", "quit"}});
    host.wait_for([](const Json& l) { return l.contains("dialog"); });
    // A second quit while the dialog is open is answered "stay" without another dialog.
    host.send({{"menu", "quit"}});
    host.call("desktop_state");
    host.send({{"dialog", "message"}, {"answer", false}});
    host.call("desktop_state");
    // Stay: still running. Don't Save: exits.
    quit_and_wait_for_dialog(host);
    host.send({{"dialog", "message"}, {"answer", true}});
    EXPECT_EQ(host.wait_for([](const Json& l) { return l.contains("exit"); })["exit"], 0);
    int dialogs = 0;
    for (const auto& l : host.lines()) {
        dialogs += l.contains("dialog");
    }
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(host.finish(), 0);
}

TEST(PageLoad, ClearsTheUnsavedFlag) {
    TempDir dir;
    Headless host(in_dir(dir));
    host.call("set_unsaved", {{"on", true}});
    host.send({{"page", "load"}});
    host.send({{"menu", "quit"}});
    host.wait_for([](const Json& l) { return l.contains("exit"); });
    for (const auto& l : host.lines()) {
        EXPECT_FALSE(l.contains("dialog")) << "a reload is not guarded";
    }
    // A reload from the menu resets the same way.
    Headless again(in_dir(dir));
    again.call("set_unsaved", {{"on", true}});
    again.send({{"menu", "reload"}});
    again.call("desktop_state");
    again.send({{"menu", "quit"}});
    again.wait_for([](const Json& l) { return l.contains("exit"); });
}

} // namespace
} // namespace parvel::testing
