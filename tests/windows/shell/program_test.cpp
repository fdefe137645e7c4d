// parvel.exe itself under Wine, which has no web view runtime: a start with a fresh data folder
// gets as far as the main window, and ends with status 101 and the reason on standard error.
// With a stand-in runtime that never finishes starting, the program runs on as with a real one:
// the single instance and the development options are seen on the running programs.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The shell headers need the Windows types declared first.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
// clang-format on

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "files/windows/known_folder.hpp"
#include "shell/geometry_file.hpp"
#include "shell/win32/single_instance.hpp"
#include "shell/win32/web_view.hpp"
#include "support/line_process.hpp"
#include "support/temp_dir.hpp"
#include "windows/shell/helpers.hpp"

namespace parvel::shell::win32 {
namespace {

TEST(WindowsProgram, WithoutTheWebViewRuntimeTheStartFailsWithItsReason) {
    testing::TempDir data;
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    auto direct = create_web_view(parent, test::frame_options(), data.path(), {});
    DestroyWindow(parent);
    if (direct) {
        GTEST_SKIP() << "a web view runtime is installed here";
    }
    // A fresh start: no settings, no window state, no web view profile.
    for (const GUID& folder : {FOLDERID_RoamingAppData, FOLDERID_LocalAppData}) {
        if (auto base = files::known_folder(folder)) {
            std::filesystem::remove_all(*base / "com.parvel.desktop");
        }
    }

    parvel::testing::LineProcess program({PARVEL_PROGRAM, "--hidden"});
    const int status = program.wait_exit(std::chrono::seconds(120));
    EXPECT_EQ(status, 101);
    EXPECT_EQ(program.stderr_text(), "the desktop app failed to start: " + direct.error() + "\n");
}

namespace fs = std::filesystem;

constexpr const char* installed = "com.parvel.desktop";
constexpr const char* development = "com.parvel.desktop.dev";

bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The message window the running instance of `identifier` listens on.
HWND instance_window(const std::string& identifier) {
    return FindWindowExW(HWND_MESSAGE, nullptr, instance_window_class(identifier).c_str(),
                         utf8::to_wide(identifier).c_str());
}

// The frame of the process that runs the instance `identifier`, without its message window.
HWND frame_of(const std::string& identifier) {
    DWORD process = 0;
    if (HWND listening = instance_window(identifier)) {
        GetWindowThreadProcessId(listening, &process);
    }
    struct Search {
        DWORD process;
        HWND found;
    } search{process, nullptr};
    if (process != 0) {
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                if (owner == s->process && std::wstring(name) == L"ParvelMainWindow") {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

int frame_width(HWND frame) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (frame == nullptr || !GetWindowPlacement(frame, &placement)) {
        return 0;
    }
    return placement.rcNormalPosition.right - placement.rcNormalPosition.left;
}

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path folder_of(const GUID& id, const std::string& name) {
    const auto base = files::known_folder(id);
    return base ? *base / name : fs::path();
}

// parvel.exe against a stand-in runtime that takes the start and never finishes it: the program
// runs, hidden, until the test ends it. Each start tells which profile folder it gave the engine.
class RunningPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path library = runtime_.path() / "EBWebView" / "x64";
        fs::create_directories(library);
        fs::copy_file(PARVEL_FAKE_RUNTIME_CLIENT, library / "EmbeddedBrowserWebView.dll");
        // Fresh installed and development data and profiles, as the cases plant them.
        for (const char* name : {installed, development}) {
            for (const GUID& folder : {FOLDERID_RoamingAppData, FOLDERID_LocalAppData}) {
                if (auto path = folder_of(folder, name); !path.empty()) {
                    fs::remove_all(path);
                }
            }
        }
    }

    // A start of `program` with `args`; `name` names its record of the profile folder.
    parvel::testing::LineProcess& start(const char* program, std::vector<std::string> args,
                                        const std::string& name) {
        args.insert(args.begin(), program);
        programs_.push_back(std::make_unique<parvel::testing::LineProcess>(
            args, parvel::testing::EnvChanges{
                      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime_.path().string()},
                      {"PARVEL_FAKE_RUNTIME_HOLD", "1"},
                      {"PARVEL_FAKE_RUNTIME_RECORD", record(name).string()},
                  }));
        return *programs_.back();
    }
    [[nodiscard]] fs::path record(const std::string& name) const {
        return records_.path() / (name + ".txt");
    }
    // Plants a stored geometry of `width` in the data folder `folder`.
    static void plant_width(const fs::path& folder, int width) {
        fs::create_directories(folder);
        ASSERT_TRUE(write_geometry_file(folder / ".window-state.json",
                                        {.x = 10, .y = 10, .width = width, .height = 700}));
    }

    parvel::testing::TempDir runtime_;
    parvel::testing::TempDir records_;
    // Ended (terminated when still running) before the folders go.
    std::vector<std::unique_ptr<parvel::testing::LineProcess>> programs_;
};

#ifdef PARVEL_DEV_MODE
// A development start beside the installed program: both run, each the running instance of its
// own key, each with its own data folder and web view profile; a later start of either kind goes
// to its own kind.
TEST_F(RunningPrograms, ADevelopmentStartRunsBesideTheInstalledOne) {
    const fs::path installed_data = folder_of(FOLDERID_RoamingAppData, installed);
    const fs::path development_data = folder_of(FOLDERID_RoamingAppData, development);
    plant_width(installed_data, 1001);
    plant_width(development_data, 1103);

    auto& plain = start(PARVEL_PROGRAM, {"--hidden"}, "plain");
    ASSERT_TRUE(wait_until([] { return frame_of(installed) != nullptr; })) << plain.stderr_text();
    auto& dev = start(PARVEL_PROGRAM, {"--hidden", "--api-origin", "https://127.0.0.1:9"}, "dev");
    ASSERT_TRUE(wait_until([] { return frame_of(development) != nullptr; })) << dev.stderr_text();
    EXPECT_NE(frame_of(installed), frame_of(development));

    // The engine is asked for once the frame has its stored geometry.
    ASSERT_TRUE(wait_until(
        [&] { return !file_text(record("plain")).empty() && !file_text(record("dev")).empty(); }));
    EXPECT_EQ(frame_width(frame_of(installed)), 1001) << "the installed data folder's geometry";
    EXPECT_EQ(frame_width(frame_of(development)), 1103) << "the development data folder's";
    EXPECT_EQ(file_text(record("plain")), folder_of(FOLDERID_LocalAppData, installed).string());
    EXPECT_EQ(file_text(record("dev")), folder_of(FOLDERID_LocalAppData, development).string());

    // Later starts hand over, each to the running instance of its kind, and end.
    const struct Case {
        const char* name;
        std::vector<std::string> args;
    } later[] = {
        {"plain", {"--hidden"}},
        {"development", {"--hidden", "--ca-file", "dev-ca.pem"}},
    };
    for (const auto& c : later) {
        auto& again = start(PARVEL_PROGRAM, c.args, std::string("later ") + c.name);
        EXPECT_EQ(again.wait_exit(std::chrono::seconds(120)), 0)
            << c.name << ": " << again.stderr_text();
        EXPECT_FALSE(fs::exists(record(std::string("later ") + c.name))) << "no engine of its own";
    }
    EXPECT_NE(frame_of(installed), nullptr);
    EXPECT_NE(frame_of(development), nullptr);
}

// --data-dir names the data folder; the key and the profile are the development instance's.
TEST_F(RunningPrograms, ADataDirIsTheDevelopmentInstancesDataFolder) {
    parvel::testing::TempDir data;
    plant_width(data.path(), 1042);
    plant_width(folder_of(FOLDERID_RoamingAppData, development), 1103);
    auto& dev = start(PARVEL_PROGRAM, {"--hidden", "--data-dir", data.path().string()}, "dev");
    ASSERT_TRUE(wait_until([] { return frame_of(development) != nullptr; })) << dev.stderr_text();
    ASSERT_TRUE(wait_until([&] { return !file_text(record("dev")).empty(); }));
    EXPECT_EQ(frame_width(frame_of(development)), 1042);
    EXPECT_EQ(instance_window(installed), nullptr);
    EXPECT_EQ(file_text(record("dev")), folder_of(FOLDERID_LocalAppData, development).string());
}

// A development option without its value, or with one it cannot take, ends the start with
// status 2 and the reason, before any instance is looked for.
TEST(WindowsProgram, ADevelopmentOptionWithoutItsValueEndsTheStart) {
    const struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--hidden", "--api-origin"}, "parvel: --api-origin needs a value\n"},
        {{"--data-dir"}, "parvel: --data-dir needs a value\n"},
        {{"--dev-url", "http://127.0.0.1:5173/"},
         "parvel: --dev-url is not available in the Windows program; it loads the built-in web "
         "client only\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), PARVEL_PROGRAM);
        parvel::testing::LineProcess program(argv);
        EXPECT_EQ(program.wait_exit(std::chrono::seconds(120)), 2) << c.args.back();
        EXPECT_EQ(program.stderr_text(), c.error);
    }
}
#endif

// The program of a build without the development options takes them for ordinary launch
// arguments: beside a running installed instance, such a start hands them over and ends.
TEST_F(RunningPrograms, WithoutDevelopmentOptionsTheyAreLaunchArguments) {
    auto& plain = start(PARVEL_PROGRAM_WITHOUT_DEV_OPTIONS, {"--hidden"}, "plain");
    ASSERT_TRUE(wait_until([] { return frame_of(installed) != nullptr; })) << plain.stderr_text();
    const std::vector<std::string> cases[] = {
        {"--hidden", "--api-origin", "https://127.0.0.1:9"},
        {"--hidden", "--data-dir", records_.path().string()},
        {"--hidden", "--dev-url", "http://127.0.0.1:5173/"},
        {"--hidden", "--ca-file"},
    };
    for (const auto& args : cases) {
        auto& again = start(PARVEL_PROGRAM_WITHOUT_DEV_OPTIONS, args, "again");
        EXPECT_EQ(again.wait_exit(std::chrono::seconds(120)), 0)
            << args.at(1) << ": " << again.stderr_text();
        EXPECT_EQ(again.stderr_text(), "") << args.at(1);
    }
    EXPECT_FALSE(fs::exists(record("again"))) << "none of them started an engine";
    EXPECT_EQ(instance_window(development), nullptr);
}

} // namespace
} // namespace parvel::shell::win32
