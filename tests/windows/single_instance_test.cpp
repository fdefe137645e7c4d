// The single instance under Wine: this test process is the running instance, the probe program
// (instance_probe.cpp) a later launch in a process of its own.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "shell/win32/rules/launch_payload.hpp"
#include "shell/win32/single_instance.hpp"
#include "support/temp_dir.hpp"
#include "support/windows/command_line.hpp"

namespace {

using parvel::shell::win32::Launch;
using parvel::shell::win32::SingleInstance;
using parvel::utf8::from_wide;
using parvel::utf8::to_wide;

constexpr int handed_over = 0;
constexpr int not_handed_over = 1;
constexpr int is_running_instance = 2;

// An identifier of this test's own, so runs side by side do not meet.
std::string test_identifier() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return "com.parvel.desktop.test." + std::to_string(::GetCurrentProcessId()) + "." +
           test->test_suite_name() + "." + test->name();
}

// A later launch of the instance `identifier`, started in `folder`.
class Probe {
public:
    Probe(const std::string& identifier, const std::vector<std::string>& args,
          const std::filesystem::path& folder, int patience_ms = 5000) {
        ::SetEnvironmentVariableW(L"PARVEL_TEST_INSTANCE_ID", to_wide(identifier).c_str());
        ::SetEnvironmentVariableW(L"PARVEL_TEST_INSTANCE_PATIENCE_MS",
                                  std::to_wstring(patience_ms).c_str());
        std::wstring command = parvel::testing::quoted_argument(to_wide(PARVEL_INSTANCE_PROBE));
        for (const auto& arg : args) {
            command += L" " + parvel::testing::quoted_argument(to_wide(arg));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const std::wstring cwd = folder.wstring();
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              cwd.c_str(), &startup, &info)) {
            ADD_FAILURE() << "CreateProcessW failed (error " << ::GetLastError() << ")";
            return;
        }
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
    ~Probe() {
        if (process_) {
            ::TerminateProcess(process_, 99);
            ::CloseHandle(process_);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Pumps this thread's messages until the probe ends, then those it left behind; answers its
    // exit status, or -1 when it did not end in time.
    int pump_until_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        if (!process_) {
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return -1;
            }
            const DWORD woke = ::MsgWaitForMultipleObjects(
                1, &process_, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
            pump();
            if (woke == WAIT_OBJECT_0) {
                break;
            }
        }
        DWORD status = 0;
        ::GetExitCodeProcess(process_, &status);
        ::CloseHandle(process_);
        process_ = nullptr;
        return static_cast<int>(status);
    }

    static void pump() {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
    }

private:
    HANDLE process_ = nullptr;
};

// A launch the running instance received.
struct Received {
    std::vector<Launch> launches;
    SingleInstance::Receiver receiver() {
        return [this](std::vector<std::string> args, std::string cwd) {
            launches.push_back({std::move(args), std::move(cwd)});
        };
    }
};

TEST(WindowsSingleInstance, NamesCarryTheIdentifierInTheSessionNamespace) {
    EXPECT_EQ(parvel::shell::win32::instance_mutex_name("com.parvel.desktop"),
              L"Local\\com.parvel.desktop.instance");
    EXPECT_EQ(parvel::shell::win32::instance_window_class("com.parvel.desktop"),
              L"com.parvel.desktop.instance-window");
}

struct HandOverCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const HandOverCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowsHandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(WindowsHandOver, TheRunningInstanceReceivesExactlyTheArgumentsAndFolder) {
    const parvel::testing::TempDir temp;
    const auto folder = temp.path() / std::filesystem::path(u8"папка 日本 \U0001F600");
    std::filesystem::create_directory(folder);

    const std::string identifier = test_identifier();
    SingleInstance primary(identifier);
    ASSERT_TRUE(primary.is_primary());
    Received received;
    ASSERT_TRUE(primary.listen(received.receiver()));

    Probe probe(identifier, GetParam().args, folder);
    EXPECT_EQ(probe.pump_until_exit(), handed_over);
    ASSERT_EQ(received.launches.size(), 1u);
    EXPECT_EQ(received.launches[0].args, GetParam().args);
    EXPECT_EQ(received.launches[0].cwd, from_wide(folder.wstring()));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsHandOver,
    ::testing::Values(
        HandOverCase{"None", {}}, HandOverCase{"DeepLink", {"parvel://chat/42?q=a%20b#top"}},
        HandOverCase{"EmptyOnes", {"", "--hidden", ""}},
        HandOverCase{"NonAscii", {"Привет мир", "日本語", "\xF0\x9F\x98\x80", "Ünïcödé"}},
        HandOverCase{"QuotesAndBackslashes",
                     {"say \"hi\"", "C:\\dir with space\\", "\\\\server\\share", "a\\\"b"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WindowsSingleInstance, ALaterLaunchWaitsForTheWindowOfAStartingInstance) {
    const parvel::testing::TempDir temp;
    const std::string identifier = test_identifier();
    SingleInstance primary(identifier);
    ASSERT_TRUE(primary.is_primary());

    // The mutex is taken; the window comes only after the probe has started looking for it.
    Probe probe(identifier, {"late"}, temp.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Received received;
    ASSERT_TRUE(primary.listen(received.receiver()));
    EXPECT_EQ(probe.pump_until_exit(), handed_over);
    ASSERT_EQ(received.launches.size(), 1u);
    EXPECT_EQ(received.launches[0].args, std::vector<std::string>{"late"});
}

TEST(WindowsSingleInstance, ALaterLaunchGivesUpWhenNoWindowComes) {
    const parvel::testing::TempDir temp;
    const std::string identifier = test_identifier();
    SingleInstance primary(identifier);
    ASSERT_TRUE(primary.is_primary());

    Probe probe(identifier, {"lost"}, temp.path(), 300);
    EXPECT_EQ(probe.pump_until_exit(), not_handed_over);
}

TEST(WindowsSingleInstance, AStartAfterTheRunningInstanceEndedRunsOnItsOwn) {
    const parvel::testing::TempDir temp;
    const std::string identifier = test_identifier();
    {
        SingleInstance primary(identifier);
        ASSERT_TRUE(primary.is_primary());
        Received received;
        ASSERT_TRUE(primary.listen(received.receiver()));
        Probe second(identifier, {"second"}, temp.path());
        EXPECT_EQ(second.pump_until_exit(), handed_over);
        EXPECT_EQ(received.launches.size(), 1u);
    }
    Probe third(identifier, {"third"}, temp.path());
    EXPECT_EQ(third.pump_until_exit(), is_running_instance);
    // And this process, starting again, is the running instance once more.
    SingleInstance again(identifier);
    EXPECT_TRUE(again.is_primary());
}

TEST(WindowsSingleInstance, ASecondInstanceOnAnotherThreadIsNotTheRunningOne) {
    const std::string identifier = test_identifier();
    SingleInstance primary(identifier);
    ASSERT_TRUE(primary.is_primary());
    bool other_primary = true;
    std::thread([&] { other_primary = SingleInstance(identifier).is_primary(); }).join();
    EXPECT_FALSE(other_primary);
}

// Runs `work` on a thread of its own while this thread pumps its messages (ten seconds at the
// most), as a later launch's message arrives while the running instance pumps.
template <class Work> void run_while_pumping(Work work) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        Probe::pump();
    }
    worker.join();
    Probe::pump();
}

struct BadData {
    const char* name;
    ULONG_PTR tag;
    std::string bytes;
    bool null_data;
};

void PrintTo(const BadData& c, std::ostream* out) {
    *out << c.name;
}

class WindowsRefusedPayload : public ::testing::TestWithParam<BadData> {};

TEST_P(WindowsRefusedPayload, IsRefusedAndReachesNoOne) {
    const std::string identifier = test_identifier();
    SingleInstance primary(identifier);
    Received received;
    ASSERT_TRUE(primary.listen(received.receiver()));
    const HWND window = ::FindWindowExW(
        HWND_MESSAGE, nullptr, parvel::shell::win32::instance_window_class(identifier).c_str(),
        to_wide(identifier).c_str());
    ASSERT_NE(window, nullptr);

    // Sent from another thread, as a later launch's message arrives: while this one pumps.
    std::string bytes = GetParam().bytes;
    COPYDATASTRUCT data{};
    data.dwData = GetParam().tag;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = GetParam().null_data ? nullptr : bytes.data();
    DWORD_PTR answer = 12345;
    LRESULT sent = 0;
    run_while_pumping([&] {
        sent = ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                     SMTO_NORMAL, 5000, &answer);
    });
    EXPECT_NE(sent, 0);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE));
    EXPECT_TRUE(received.launches.empty());
}

const std::string valid_payload = *parvel::shell::win32::encode_launch({{"arg"}, "C:\\"});

INSTANTIATE_TEST_SUITE_P(
    Payloads, WindowsRefusedPayload,
    ::testing::Values(
        BadData{"WrongTag", parvel::shell::win32::launch_tag + 1, valid_payload, false},
        BadData{"NoTag", 0, valid_payload, false},
        BadData{"Empty", parvel::shell::win32::launch_tag, "", false},
        BadData{"Garbage", parvel::shell::win32::launch_tag, "not a launch at all", false},
        BadData{"Truncated", parvel::shell::win32::launch_tag,
                valid_payload.substr(0, valid_payload.size() - 2), false},
        BadData{"TrailingBytes", parvel::shell::win32::launch_tag, valid_payload + "x", false},
        BadData{"SizeWithoutData", parvel::shell::win32::launch_tag, valid_payload, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WindowsSingleInstance, AValidPayloadFromAThreadIsTakenAndDeliveredHere) {
    const std::string identifier = test_identifier();
    SingleInstance primary(identifier);
    Received received;
    const auto here = std::this_thread::get_id();
    std::thread::id delivered_on;
    ASSERT_TRUE(primary.listen([&](std::vector<std::string> args, std::string cwd) {
        delivered_on = std::this_thread::get_id();
        received.launches.push_back({std::move(args), std::move(cwd)});
    }));

    std::expected<SingleInstance::HandOver, std::string> handed = std::unexpected("not sent");
    run_while_pumping([&] {
        SingleInstance later(identifier);
        handed = later.hand_over({{"", "x y"}, "D:\\work"});
    });
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(*handed, SingleInstance::HandOver::delivered);
    ASSERT_EQ(received.launches.size(), 1u);
    EXPECT_EQ(received.launches[0], (Launch{{"", "x y"}, "D:\\work"}));
    EXPECT_EQ(delivered_on, here);
}

} // namespace
