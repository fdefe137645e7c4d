// update_install through parvel-headless with the real installer: the real pkexec asking a real
// polkitd on a system bus of the test's own (tests/updates/system-bus.sh). The package, built
// here with dpkg-deb, is installed with dpkg into a folder of the test's (--root), never into
// the machine. Where polkitd agrees (root; a user tests/updates/polkit-test.rules allows) the
// package is installed, the host exits with 0 and the program the package brought starts once
// the host has gone. Where it does not (an ordinary user with no agent to ask an administrator;
// a user the rules refuse) the call rejects with pkexec's refusal, the host keeps running and
// nothing is installed.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "support/headless.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"

namespace {

using parvel::Json;
using parvel::testing::Headless;
using parvel::testing::NodePeer;
using parvel::testing::read_file;
using parvel::testing::TempDir;
using parvel::testing::write_file;
namespace fs = std::filesystem;

void run(std::vector<std::string> args) {
    if (parvel::testing::run_program(args) != 0) {
        throw std::runtime_error(args.front() + " failed");
    }
}

std::string b64(const std::string& s) {
    return parvel::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// A variable of this process for a test's duration.
class EnvSet {
public:
    EnvSet(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) { // NOLINT(concurrency-mt-unsafe)
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    }
    ~EnvSet() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1); // NOLINT(concurrency-mt-unsafe)
        } else {
            ::unsetenv(name_); // NOLINT(concurrency-mt-unsafe)
        }
    }
    EnvSet(const EnvSet&) = delete;
    EnvSet& operator=(const EnvSet&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

constexpr const char* package = "parvel-update-test";
// What the package brings: the program started after the update, which notes that it ran.
constexpr const char* program = "opt/parvel-update-test/program";

class SystemInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("PARVEL_SYSTEM_BUS") == nullptr) { // NOLINT(concurrency-mt-unsafe)
            return;
        }
        dir_ = std::make_unique<TempDir>();
        const TempDir& d = *dir_;
        // The ordinary user reads the CA and the test's folders.
        fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        parvel::testing::make_test_certificates(d / "certs");
        fs::permissions(d / "certs", fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        fs::permissions(d / "certs/ca.pem", fs::perms::others_read, fs::perm_options::add);
        run({PARVEL_MINISIGN, "-G", "-W", "-p", (d / "key.pub").string(), "-s",
             (d / "key.key").string()});

        const fs::path root = d / "pkg";
        fs::create_directories(root / "DEBIAN");
        fs::create_directories((root / program).parent_path());
        write_file(root / "DEBIAN/control", std::string("Package: ") + package +
                                                "\nVersion: 2.0.0\nArchitecture: all\n"
                                                "Maintainer: Parvel Tests <tests@example.invalid>\n"
                                                "Description: update test package\n");
        write_file(root / program,
                   "#!/bin/sh\necho \"2.0.0 $(id -u)\" >\"$PARVEL_TEST_STARTED\"\n");
        fs::permissions(root / program, fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
        run({"dpkg-deb", "--root-owner-group", "--build", root.string(),
             (d / "update.deb").string()});
        run({PARVEL_MINISIGN, "-S", "-s", (d / "key.key").string(), "-m",
             (d / "update.deb").string(), "-t", "timestamp:1\tfile:update.deb\tversion:2.0.0"});

        Json routes = Json::object();
        routes["/files/update.deb"] = Json{{"status", 200}, {"file", (d / "update.deb").string()}};
        routes["/release"] =
            Json{{"status", 200},
                 {"json",
                  {{"version", "2.0.0"},
                   {"platforms",
                    {{"linux-x86_64-deb",
                      {{"url", "{{origin}}/files/update.deb"},
                       {"signature", b64(read_file(d / "update.deb.minisig"))}}}}}}}};
        write_file(d / "routes.json", routes.dump());
        server_ = std::make_unique<NodePeer>(
            "update-server.mjs",
            std::vector<std::string>{(d / "certs").string(), (d / "routes.json").string()});
        endpoint_ = "https://127.0.0.1:" + std::to_string(server_->ports().at("port").get<int>()) +
                    "/release";
    }
    static void TearDownTestSuite() {
        server_.reset();
        dir_.reset();
    }

    void SetUp() override {
        if (!dir_) {
            if (::geteuid() == 0) {
                GTEST_FAIL() << "run through tests/updates/system-bus.sh, which ctest does";
            }
            GTEST_SKIP() << "needs root, for a system bus and polkitd of the test's own";
        }
        empty_root();
        // The host's folders, which the ordinary user writes too.
        for (const char* name : {"data", "tmp", "started"}) {
            fs::create_directories(work_ / name);
            fs::permissions(work_ / name, fs::perms::all);
        }
        fs::permissions(work_.path(), fs::perms::owner_all | fs::perms::others_exec);
    }

    // parvel-headless installing for real with dpkg into the test's root, and starting the
    // package's program afterwards; as `user` when given (pkexec is then setuid).
    std::unique_ptr<Headless> start(const char* user = nullptr) {
        std::optional<EnvSet> host;
        if (user != nullptr) {
            const fs::path as_user = work_ / "as-user";
            write_file(as_user, std::string("#!/bin/sh\nexec setpriv --reuid=") + user +
                                    " --regid=$(id -g " + user + ") --clear-groups '" +
                                    PARVEL_HEADLESS_BINARY + "' \"$@\"\n");
            fs::permissions(as_user, fs::perms::owner_all);
            host.emplace("PARVEL_HEADLESS", as_user.string());
        }
        return std::make_unique<Headless>(parvel::testing::HeadlessOptions{
            .args = {"--data-dir", (work_ / "data").string(), "--ca-file",
                     (*dir_ / "certs/ca.pem").string(), "--update-endpoint", endpoint_,
                     "--update-pubkey", b64(read_file(*dir_ / "key.pub")), "--install-command",
                     "/usr/bin/dpkg", "--install-command", "--root=" + root_.path().string(),
                     "--install-command", "--install", "--restart", (root_ / program).string()},
            .launch = {},
            .env = {{"TMPDIR", (work_ / "tmp").string()},
                    {"PARVEL_TEST_STARTED", started_file().string()}}});
    }

    // dpkg's own database in the test's folder, with nothing installed.
    void empty_root() const {
        fs::remove_all(root_ / "opt");
        fs::create_directories(root_ / "var/lib/dpkg/updates");
        fs::create_directories(root_ / "var/lib/dpkg/info");
        write_file(root_ / "var/lib/dpkg/status", "");
    }

    [[nodiscard]] fs::path started_file() const { return work_ / "started/program"; }
    [[nodiscard]] bool tmp_empty() const { return fs::is_empty(work_ / "tmp"); }
    [[nodiscard]] std::string dpkg_status() const {
        return read_file(root_ / "var/lib/dpkg/status");
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<NodePeer> server_;
    static inline std::string endpoint_;
    TempDir root_;
    TempDir work_;
};

TEST_F(SystemInstall, WherePolkitAgreesTheUpdateIsInstalledAndTheNewProgramStarts) {
    struct Case {
        const char* user; // null: root
        const char* started;
    };
    const Case cases[] = {{nullptr, "2.0.0 0\n"}, {"daemon", "2.0.0 1\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user != nullptr ? c.user : "root");
        empty_root();
        auto h = start(c.user);
        h->send(Json{{"id", 1}, {"cmd", "update_install"}, {"args", {{"progress", 3}}}});
        EXPECT_EQ(h->wait_exit(std::chrono::seconds(60)), 0) << h->stderr_text();
        h->drain();
        EXPECT_TRUE(std::ranges::none_of(h->lines(), [](const Json& l) {
            return l.contains("id");
        })) << "the call was answered";
        EXPECT_TRUE(
            std::ranges::any_of(h->lines(), [](const Json& l) { return l.contains("channel"); }));

        const std::string status = dpkg_status();
        EXPECT_NE(
            status.find(std::string("Package: ") + package + "\nStatus: install ok installed"),
            std::string::npos)
            << status;
        for (int i = 0; i < 500 && !fs::exists(started_file()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(started_file())) << "the installed program did not start";
        EXPECT_EQ(read_file(started_file()), c.started);
        EXPECT_TRUE(tmp_empty());
        fs::remove(started_file());
    }
}

TEST_F(SystemInstall, WherePolkitRefusesTheCallRejectsAndTheProgramKeepsRunning) {
    struct Case {
        const char* user;
        std::string error; // the rejection's beginning
    };
    const Case cases[] = {
        // No agent can ask for an administrator's password: pkexec has no way to ask.
        {"nobody", "the update was not installed: pkexec refused: "},
        {"bin", "the update was not installed: pkexec refused: Error executing command as "
                "another user: Not authorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        auto h = start(c.user);
        // Refused twice: a refusal leaves the way open for another try.
        for (int round = 0; round < 2; ++round) {
            const Json answer = h->call("update_install", {{"progress", 3}});
            ASSERT_TRUE(answer.contains("err")) << answer.dump();
            EXPECT_TRUE(answer["err"].get<std::string>().starts_with(c.error)) << answer.dump();
            EXPECT_TRUE(tmp_empty());
        }
        EXPECT_EQ(h->call("desktop_state")["ok"]["updates"], true);
        h->drain();
        EXPECT_TRUE(
            std::ranges::none_of(h->lines(), [](const Json& l) { return l.contains("exit"); }));
        EXPECT_EQ(h->finish(), 0);
        EXPECT_EQ(dpkg_status(), "");
        EXPECT_FALSE(fs::exists(root_ / program));
        EXPECT_FALSE(fs::exists(started_file()));
    }
}

} // namespace
