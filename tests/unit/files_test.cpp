// Whole-file reads and atomic replacement, on a real temporary folder.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "files/atomic_write.hpp"
#include "files/read_regular.hpp"
#include "support/temp_dir.hpp"

namespace parvel {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
protected:
    static void put(const fs::path& path, const std::string& text) {
        testing::write_file(path, text);
    }
    static std::string content(const fs::path& path) { return testing::read_file(path); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            out.push_back(entry.path().filename().string());
        }
        std::ranges::sort(out);
        return out;
    }

    testing::TempDir temp_;
    const fs::path& folder_ = temp_.path();
    const fs::path file_ = folder_ / "record.json";
};

TEST_F(Files, WriteReplacesTheContentAndLeavesNoTemporary) {
    const fs::path named = folder_ / "record.tmp";
    for (const fs::path& temporary : {fs::path(), named}) {
        SCOPED_TRACE(temporary.string());
        put(file_, std::string(10'000, 'x'));
        ASSERT_TRUE(files::write_atomically(file_, "short"));
        EXPECT_EQ(content(file_), "short") << "the longer old content must not show through";
        ASSERT_TRUE(files::write_atomically(file_, "", temporary));
        EXPECT_EQ(content(file_), "");
        const std::string binary("a\0b\xff", 4);
        ASSERT_TRUE(files::write_atomically(file_, binary, temporary));
        EXPECT_EQ(content(file_), binary);
        EXPECT_EQ(names(), std::vector<std::string>{"record.json"});
#ifndef _WIN32
        // Readable by others like any file the program writes, also from a private temporary.
        EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
#endif
    }
    // A file that did not exist yet is created.
    ASSERT_TRUE(files::write_atomically(folder_ / "new.json", "{}"));
    EXPECT_EQ(content(folder_ / "new.json"), "{}");
}

TEST_F(Files, AFailedWriteSaysWhichStepAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        fs::path file;
        fs::path temporary;
        std::string step;
    };
    fs::create_directories(folder_ / "taken" / "inside");
    fs::create_directories(folder_ / "busy.tmp" / "inside");
    const Case cases[] = {
        {"missing folder", folder_ / "missing" / "record.json", {}, "create "},
        {"a folder in the file's place", folder_ / "taken", {}, "rename "},
        {"named temporary is a folder", file_, folder_ / "busy.tmp", "create "},
        {"named temporary's folder is missing", file_, folder_ / "gone" / "record.tmp", "create "},
    };
    put(file_, "old");
    const auto before = names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = files::write_atomically(c.file, "new", c.temporary);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().starts_with(c.step)) << written.error();
        // The system's reason ends the text, after the file the step acted on.
        EXPECT_NE(written.error().find(": "), std::string::npos) << written.error();
        EXPECT_EQ(content(file_), "old");
        EXPECT_EQ(names(), before) << "a temporary was left behind";
    }
    auto missing = files::write_atomically(folder_ / "missing" / "record.json", "new");
    ASSERT_FALSE(missing);
#ifdef _WIN32
    const std::string no_folder = ": " + std::system_category().message(ERROR_PATH_NOT_FOUND);
#else
    const std::string no_folder = ": No such file or directory";
#endif
    EXPECT_TRUE(missing.error().ends_with(no_folder)) << missing.error();
}

#ifndef _WIN32
TEST_F(Files, AReadOnlyFolderRefusesTheWrite) {
    put(file_, "old");
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(folder_.c_str(), W_OK) == 0) {
        fs::permissions(folder_, fs::perms::owner_all);
        GTEST_SKIP() << "the superuser writes into a read-only folder";
    }
    auto written = files::write_atomically(file_, "new");
    fs::permissions(folder_, fs::perms::owner_all);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("create ")) << written.error();
    EXPECT_TRUE(written.error().ends_with(": Permission denied")) << written.error();
    EXPECT_EQ(content(file_), "old");
}
#endif

#ifndef _WIN32
// Whatever waits at the temporary's name, the write never goes through it: a link's target
// keeps its content and the file ends up a plain file of its own.
TEST_F(Files, NothingPlantedAtTheTemporaryIsWrittenThrough) {
    const fs::path victim = folder_ / "victim";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"a link to a file", [&](const fs::path& t) { fs::create_symlink(victim, t); }},
        {"a link to nothing", [&](const fs::path& t) { fs::create_symlink(folder_ / "none", t); }},
        {"a second name of a file", [&](const fs::path& t) { fs::create_hard_link(victim, t); }},
        {"a FIFO", [](const fs::path& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }},
        {"a killed writer's leftover",
         [](const fs::path& t) {
             put(t, std::string(10'000, 'l'));
             fs::permissions(t, fs::perms::owner_read);
         }},
    };
    for (const fs::path& temporary : {folder_ / "record.tmp", fs::path()}) {
        const fs::path at = temporary.empty() ? fs::path(file_.string() + ".tmp") : temporary;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + at.filename().string());
            fs::remove(folder_ / "none");
            fs::remove(at);
            put(victim, "victim");
            put(file_, "old");
            c.plant(at);
            ASSERT_TRUE(files::write_atomically(file_, "new", temporary));
            EXPECT_EQ(content(file_), "new");
            EXPECT_EQ(content(victim), "victim");
            EXPECT_FALSE(fs::exists(folder_ / "none"));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
            EXPECT_EQ(fs::hard_link_count(file_), 1u);
            EXPECT_EQ(names(), (std::vector<std::string>{"record.json", "victim"}));
        }
    }
}

// A writer killed at any moment leaves at most the one temporary behind, however often.
TEST_F(Files, KilledWritersLeaveAtMostOneTemporary) {
    put(file_, "old");
    const std::string record(200'000, 'r');
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                (void)files::write_atomically(file_, record);
            }
        }
        ::usleep(static_cast<useconds_t>(1000 + (kill * 797) % 5000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    auto left = names();
    EXPECT_LE(left.size(), 2u) << left.size() << " files";
    EXPECT_TRUE(content(file_) == "old" || content(file_) == record) << "a torn file";
    ASSERT_TRUE(files::write_atomically(file_, "last"));
    EXPECT_EQ(names(), std::vector<std::string>{"record.json"});
}

// Writers of one file take turns on its one temporary: each save is whole, and no writer removes
// another's temporary (four writers so that one often finds its opened temporary renamed away and
// replaced meanwhile).
TEST_F(Files, ConcurrentWritersOfOneFileNeverTearIt) {
    const std::string a(100'000, 'a');
    const std::string b(50'000, 'b');
    put(file_, a);
    std::atomic<bool> done = false;
    std::mutex mutex;
    std::vector<std::string> failures;
    auto fail = [&](std::string text) {
        std::lock_guard lock(mutex);
        failures.push_back(std::move(text));
    };
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (auto saved = files::write_atomically(file_, text); !saved) {
                fail(saved.error());
            }
        }
    };
    std::vector<std::thread> writers;
    for (const std::string* text : {&a, &b, &a, &b}) {
        writers.emplace_back(writer, std::cref(*text));
    }
    std::thread reader([&] {
        while (!done) {
            auto now = content(file_);
            if (now != a && now != b) {
                fail("a torn read of " + std::to_string(now.size()) + " bytes");
            }
        }
    });
    for (auto& w : writers) {
        w.join();
    }
    done = true;
    reader.join();
    EXPECT_TRUE(failures.empty()) << failures.size()
                                  << " failures, the first: " << failures.front();
    EXPECT_EQ(names(), std::vector<std::string>{"record.json"});
}
#endif

TEST_F(Files, ReadTakesSmallRegularFilesOnly) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, std::nullopt},
        {"empty", [](const fs::path& p) { put(p, ""); }, std::string()},
        {"exactly the limit", [](const fs::path& p) { put(p, std::string(64, 'a')); },
         std::string(64, 'a')},
        {"one byte over", [](const fs::path& p) { put(p, std::string(65, 'a')); }, std::nullopt},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt},
    // Wine makes no links, and Windows only with a privilege; FIFOs and devices are POSIX's.
#ifndef _WIN32
        {"a FIFO (and no hang)", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         std::nullopt},
        // Endless and reported as empty: only its type keeps it out.
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt},
        {"a link to a file",
         [this](const fs::path& p) {
             put(folder_ / "target", "linked");
             fs::create_symlink(folder_ / "target", p);
         },
         std::string("linked")},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder_ / (std::string("case-") + c.name);
        c.make(path);
        EXPECT_EQ(files::read_regular_file(path, 64), c.expected);
    }
}

} // namespace
} // namespace parvel
