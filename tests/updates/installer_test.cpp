// The Linux installer route with stand-ins for pkexec and apt-get on PATH: what runs, with which
// arguments, the folder removed afterwards and the program started again, whatever apt-get
// answered; and the refusal where the tools are missing.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "updates/installer.hpp"

namespace {

using namespace parvel::updates;
using parvel::testing::read_file;
using parvel::testing::TempDir;
using parvel::testing::write_file;
namespace fs = std::filesystem;

void script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// PATH for the test's duration.
class PathSet {
public:
    explicit PathSet(const std::string& value) {
        if (const char* old = std::getenv("PATH")) { // NOLINT(concurrency-mt-unsafe)
            old_ = old;
        }
        ::setenv("PATH", value.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    }
    ~PathSet() { ::setenv("PATH", old_.c_str(), 1); } // NOLINT(concurrency-mt-unsafe)
    PathSet(const PathSet&) = delete;
    PathSet& operator=(const PathSet&) = delete;

private:
    std::string old_;
};

std::string wait_for_line(const fs::path& log, const std::string& line) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < until) {
        text = fs::exists(log) ? read_file(log) : "";
        if (text.find(line) != std::string::npos) {
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

TEST(LinuxInstaller, RunsAptGetUnderPkexecThenCleansUpAndRestarts) {
    for (const int apt_status : {0, 100}) {
        SCOPED_TRACE("apt-get exits with " + std::to_string(apt_status));
        TempDir dir;
        const fs::path tools = dir / "tools";
        fs::create_directories(tools);
        const fs::path log = dir / "log";
        // Each stand-in records its arguments; pkexec runs what it was given, as the real one
        // does once the administrator agreed.
        script(tools / "pkexec", "echo \"pkexec $*\" >>'" + log.string() + "'\nexec \"$@\"\n");
        script(tools / "apt-get", "echo \"apt-get $*\" >>'" + log.string() + "'\nexit " +
                                      std::to_string(apt_status) + "\n");
        script(dir / "program", "echo restarted >>'" + log.string() + "'\n");
        const fs::path folder = dir / "parvel-update-1";
        fs::create_directories(folder);
        write_file(folder / "update.deb", "!<arch>\n");

        const PathSet path(tools.string() + ":/usr/bin:/bin");
        auto installer = system_installer(dir / "program");
        const auto started = installer->start(
            {.kind = InstallerKind::deb, .file = folder / "update.deb", .args = {}});
        ASSERT_TRUE(started) << started.error();

        const std::string text = wait_for_line(log, "restarted");
        const std::string deb = (folder / "update.deb").string();
        EXPECT_EQ(text, "pkexec " + (tools / "apt-get").string() + " install -y " + deb +
                            "\napt-get install -y " + deb + "\nrestarted\n");
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST(LinuxInstaller, RefusesWithoutItsToolsOrForAnotherKind) {
    TempDir dir;
    const fs::path only_apt = dir / "only-apt";
    const fs::path only_pkexec = dir / "only-pkexec";
    fs::create_directories(only_apt);
    fs::create_directories(only_pkexec);
    script(only_apt / "apt-get", "exit 0\n");
    script(only_pkexec / "pkexec", "exit 0\n");
    write_file(dir / "update.deb", "!<arch>\n");
    for (const auto& tools : {only_apt, only_pkexec}) {
        SCOPED_TRACE(tools.filename().string());
        const PathSet path(tools.string());
        const auto started = system_installer({})->start(
            {.kind = InstallerKind::deb, .file = dir / "update.deb", .args = {}});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(),
                  "the update cannot be installed here: it needs apt-get and pkexec (polkit)");
    }
    const PathSet path(only_apt.string() + ":" + only_pkexec.string());
    const auto started = system_installer({})->start(
        {.kind = InstallerKind::exe, .file = dir / "setup.exe", .args = {}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "invalid updater binary format");
    EXPECT_TRUE(fs::exists(dir / "update.deb"));
}

} // namespace
