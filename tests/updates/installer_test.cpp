// The Linux installer with stand-ins for pkexec and the installing command on PATH: what runs,
// with which arguments, its outcome waited for while the program runs, the page's text for each
// kind of failure, and the program started again only after an install that succeeded and only
// once the process that installed it has ended. The same route against the real pkexec and
// polkitd is in system_install_test.cpp.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "updates/install_failure.hpp"
#include "updates/installer.hpp"

namespace {

using namespace parvel::updates;
using parvel::testing::read_file;
using parvel::testing::TempDir;
using parvel::testing::write_file;
namespace asio = boost::asio;
namespace fs = std::filesystem;

using Installed = std::expected<Handover, std::string>;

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

// Runs one install to its end; nullopt when it had not ended after 20 s.
std::optional<Installed> install(Installer& installer, const InstallRequest& request) {
    asio::io_context io;
    std::optional<Installed> out;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            out = co_await installer.install(request, io.get_executor());
        },
        asio::detached);
    io.run_for(std::chrono::seconds(20));
    return out;
}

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

// A folder with the stand-in pkexec, which records its arguments and runs what it was given as
// the real one does once an administrator agreed, and a package to install.
struct Bench {
    TempDir dir;
    fs::path tools = dir / "tools";
    fs::path log = dir / "log";
    fs::path folder = dir / "parvel-update-1";
    fs::path deb = folder / "update.deb";

    Bench() {
        fs::create_directories(tools);
        fs::create_directories(folder);
        write_file(deb, "!<arch>\n");
        script(tools / "pkexec", "echo \"pkexec $*\" >>'" + log.string() + "'\nexec \"$@\"\n");
    }
    [[nodiscard]] InstallRequest request() const {
        return {.kind = InstallerKind::deb, .file = deb, .args = {}};
    }
    [[nodiscard]] std::string path() const { return tools.string() + ":/usr/bin:/bin"; }
};

TEST(LinuxInstaller, AnInstalledUpdateRestartsTheProgramOnlyAfterThisProcessEnded) {
    Bench b;
    // apt-get by default, found on PATH like pkexec.
    script(b.tools / "apt-get", "echo \"apt-get $*\" >>'" + b.log.string() + "'\n");
    script(b.dir / "program", "echo restarted >>'" + b.log.string() + "'\n");
    const PathSet path(b.path());

    // The installing process is a child of the test's, so that it can end.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto installer = system_installer(b.dir / "program");
        const auto installed = install(*installer, b.request());
        const bool ok = installed && *installed && **installed == Handover::installed;
        // Time for a restart that did not wait to show itself before this line.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(b.log, std::ios::app) << "ending\n";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string text = wait_for_line(b.log, "restarted");
    const std::string apt_get = (b.tools / "apt-get").string();
    EXPECT_EQ(text, "pkexec " + apt_get + " install -y " + b.deb.string() +
                        "\napt-get install -y " + b.deb.string() + "\nending\nrestarted\n");
}

TEST(LinuxInstaller, RunsTheGivenCommandAndWaitsForItsEnd) {
    Bench b;
    const fs::path done = b.dir / "done";
    // It answers only after a while, and leaves behind a process holding its error output, as a
    // daemon a maintainer script starts would: the end of the command is the end of the wait.
    const fs::path left = b.dir / "left-behind";
    script(b.tools / "dpkg", "sleep 0.3\nsleep 60 </dev/null >/dev/null &\necho $! >'" +
                                 left.string() + "'\necho \"dpkg $*\" >>'" + b.log.string() +
                                 "'\ntouch '" + done.string() + "'\n");
    const PathSet path(b.path());
    auto installer = system_installer({}, {(b.tools / "dpkg").string(), "--root", "/r", "-i"});
    const auto installed = install(*installer, b.request());
    ASSERT_TRUE(installed) << "the install did not end";
    ASSERT_TRUE(*installed) << installed->error();
    EXPECT_EQ(**installed, Handover::installed);
    EXPECT_TRUE(fs::exists(done));
    ::kill(std::stoi(read_file(left)), SIGTERM);
    EXPECT_EQ(read_file(b.log), "pkexec " + (b.tools / "dpkg").string() + " --root /r -i " +
                                    b.deb.string() + "\ndpkg --root /r -i " + b.deb.string() +
                                    "\n");
}

TEST(LinuxInstaller, AFailedOrRefusedInstallIsThePagesError) {
    struct Case {
        const char* name;
        const char* pkexec; // the stand-in's body; empty: it runs the command
        const char* command;
        std::string error;
    };
    const std::string big(200 * 1024, 'w');
    const Case cases[] = {
        {"no agent could be asked",
         "echo \"Error executing command as another user: No authentication agent found.\" >&2\n"
         "echo >&2\necho 'This incident has been reported.' >&2\nexit 127\n",
         "exit 0\n",
         "the update was not installed: pkexec refused: Error executing command as another user: "
         "No authentication agent found."},
        {"question dismissed",
         "echo 'Error executing command as another user: Request dismissed' >&2\nexit 126\n",
         "exit 0\n",
         "the update was not installed: the request for an administrator's consent was "
         "dismissed: Error executing command as another user: Request dismissed"},
        {"apt-get fails", "",
         "echo 'W: a warning' >&2\necho 'E: Unsatisfied dependencies' >&2\n"
         "echo 'E: Broken packages' >&2\nexit 100\n",
         "the update was not installed: install exited with status 100: Broken packages"},
        {"more errors than a pipe holds, the last line kept", "",
         nullptr, // filled in below
         "the update was not installed: install exited with status 100: Sub-process failed"},
        {"killed", "", "kill -KILL $$\n",
         "the update was not installed: install was ended by "
         "signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        if (*c.pkexec != '\0') {
            script(b.tools / "pkexec", c.pkexec);
        }
        const std::string command = c.command != nullptr
                                        ? c.command
                                        : "i=0\nwhile [ $i -lt 4 ]; do echo '" + big +
                                              "' >&2; i=$((i+1)); done\n"
                                              "echo 'E: Sub-process failed' >&2\n"
                                              "exit 100\n";
        script(b.tools / "install", command);
        script(b.dir / "program", "echo restarted >>'" + b.log.string() + "'\n");
        const PathSet path(b.path());
        auto installer = system_installer(b.dir / "program", {(b.tools / "install").string()});
        const auto installed = install(*installer, b.request());
        ASSERT_TRUE(installed) << "the install did not end";
        ASSERT_FALSE(*installed);
        EXPECT_EQ(installed->error(), c.error);
        EXPECT_TRUE(fs::exists(b.deb));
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
    const InstallRequest deb{.kind = InstallerKind::deb, .file = dir / "update.deb", .args = {}};
    for (const auto& tools : {only_apt, only_pkexec}) {
        SCOPED_TRACE(tools.filename().string());
        const PathSet path(tools.string());
        auto installer = system_installer({});
        const auto installed = install(*installer, deb);
        ASSERT_TRUE(installed);
        ASSERT_FALSE(*installed);
        EXPECT_EQ(installed->error(),
                  "the update cannot be installed here: it needs apt-get and pkexec (polkit)");
    }
    const PathSet path(only_apt.string() + ":" + only_pkexec.string());
    auto installer = system_installer({});
    const auto installed =
        install(*installer, {.kind = InstallerKind::exe, .file = dir / "setup.exe", .args = {}});
    ASSERT_TRUE(installed);
    ASSERT_FALSE(*installed);
    EXPECT_EQ(installed->error(), "invalid updater binary format");
    EXPECT_TRUE(fs::exists(dir / "update.deb"));
}

TEST(InstallFailure, NamesTheCause) {
    struct Case {
        const char* name;
        ProcessEnd end;
        const char* errors;
        const char* text;
    };
    const Case cases[] = {
        {"pkexec without its first line's neighbours",
         {.status = 127, .signalled = false},
         "\n  Error executing command as another user: Not authorized\r\n\nThis incident has "
         "been reported.\n",
         "the update was not installed: pkexec refused: Error executing command as another "
         "user: Not authorized"},
        {"pkexec silent",
         {.status = 127, .signalled = false},
         "",
         "the update was not installed: "
         "pkexec refused"},
        {"dismissed",
         {.status = 126, .signalled = false},
         "",
         "the update was not installed: "
         "the request for an "
         "administrator's consent was "
         "dismissed"},
        {"apt's last error line",
         {.status = 100, .signalled = false},
         "Reading package lists...\nE: first\nW: warned\nE: last one\n",
         "the update was not installed: apt-get exited with status 100: last one"},
        {"no apt line: the first one",
         {.status = 2, .signalled = false},
         "dpkg: error processing archive x (--install):\n cannot access archive\n",
         "the update was not installed: apt-get exited with status 2: dpkg: error processing "
         "archive x (--install):"},
        {"a signal is no status",
         {.status = 15, .signalled = true},
         "",
         "the update was not installed: apt-get was ended by signal 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(install_failure("apt-get", c.end, c.errors), c.text);
    }
}

} // namespace
