#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "settings/file_rules.hpp"
#include "settings/settings.hpp"

namespace parvel {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("parvel-settings-file-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // Never through a link: one of them points at /dev/zero.
        if (fs::is_regular_file(fs::symlink_status(file(), ec))) {
            fs::permissions(file(), fs::perms::owner_all, ec);
        }
        fs::remove_all(dir_, ec);
    }

    fs::path file() const { return dir_ / "settings.json"; }
    void write(std::string_view text) const { std::ofstream(file(), std::ios::binary) << text; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Loads on a thread of its own, so that a load that blocks fails the test instead of
    // hanging it. The generous bound only catches a hang.
    std::optional<Stored> load_in_time() const {
        std::packaged_task<Stored()> task([path = file()] {
            return Settings::load(path, [] { return std::vector<std::string>{}; })->snapshot();
        });
        auto result = task.get_future();
        std::thread(std::move(task)).detach();
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            return std::nullopt;
        }
        return result.get();
    }

    fs::path dir_;
};

TEST_F(SettingsFile, OnlyRegularFilesOfModestSizeAreRead) {
    const Stored custom{Language::ru, true, true, 1.25};
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        Stored expected;
    };
    const std::string record = serialize_settings(custom);
    const Case cases[] = {
        {"a regular file", [&](const fs::path&) { write(record); }, custom},
    // Wine makes no links, and Windows only with a privilege; FIFOs and devices are POSIX's.
#ifndef _WIN32
        {"a link to a regular file",
         [&](const fs::path& p) {
             std::ofstream(dir_ / "real.json") << record;
             fs::create_symlink(dir_ / "real.json", p);
         },
         custom},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Stored{}},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         Stored{}},
#endif
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, Stored{}},
        // A NUL does not end the document: what follows it makes the file damaged.
        {"a record, a NUL and text",
         [&](const fs::path&) {
             write(std::string_view("{\"zoom\": 1.25}\0 this is not JSON", 32));
         },
         Stored{}},
        // Valid JSON, but far larger than any record we write.
        {"a file over the cap",
         [&](const fs::path&) {
             write("{\"zoom\": 1.25" + std::string(max_settings_bytes, ' ') + "}");
         },
         Stored{}},
        {"a file at the cap",
         [&](const fs::path&) {
             write("{\"zoom\": 1.25" + std::string(max_settings_bytes - 14, ' ') + "}");
         },
         Stored{std::nullopt, false, false, 1.25}},
        // 120 KB of nesting under a key that is not read, then a member that is: the whole
        // file is refused (this shape once crashed every start).
        {"deep nesting",
         [&](const fs::path&) {
             write("{\"other\":" + std::string(60'000, '[') + std::string(60'000, ']') +
                   ",\"zoom\":1.25}");
         },
         Stored{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file());
        c.make(file());
        auto loaded = load_in_time();
        ASSERT_TRUE(loaded) << "the load did not return";
        EXPECT_EQ(*loaded, c.expected);
    }
}

TEST_F(SettingsFile, ReadOnlyFileStaysAndEachChangeSaysSo) {
    const std::string old_text = serialize_settings(Stored{Language::en, false, false, 1.0});
    write(old_text);
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto settings = Settings::load(file(), [] { return std::vector<std::string>{}; });

    ::testing::internal::CaptureStderr();
    settings->set_zoom(1.5);
    settings->set_do_not_disturb(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "settings are not saved: Permission denied\n"
              "settings are not saved: Permission denied\n");
    EXPECT_EQ(read(file()), old_text);
    EXPECT_FALSE(fs::exists(dir_ / "settings.tmp"));
    // The changes hold for the run.
    EXPECT_EQ(settings->zoom(), 1.5);
    EXPECT_TRUE(settings->do_not_disturb());

    // Writable again: the next change is saved.
    fs::permissions(file(), fs::perms::owner_write, fs::perm_options::add);
    ::testing::internal::CaptureStderr();
    settings->set_zoom(1.25);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read(file()), serialize_settings(Stored{Language::en, true, false, 1.25}));
}

TEST(SettingsFileRule, WriteBitsOfTheMatchingClassDecide) {
    const std::uint32_t groups[] = {20, 30};
    const Identity user{1000, groups};
    const Identity root{0, {}};
    struct Case {
        FileOwnership file;
        Identity who;
        bool writable;
    };
    const Case cases[] = {
        {{0644, 1000, 20}, user, true},
        {{0444, 1000, 20}, user, false},
        // The owner's bits decide for the owner, even when the group or others may write.
        {{0466, 1000, 20}, user, false},
        {{0464, 2000, 30}, user, true},
        {{0446, 2000, 30}, user, false},
        {{0446, 2000, 40}, user, true},
        {{0664, 2000, 40}, user, false},
        // The superuser gets no exemption: a read-only file stays read-only.
        {{0444, 0, 0}, root, false},
        {{0644, 0, 0}, root, true},
        {{0666, 1000, 20}, root, true},
        {{0644, 1000, 20}, root, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mode_permits_write(c.file, c.who), c.writable)
            << std::oct << c.file.mode << " owner " << std::dec << c.file.owner << " group "
            << c.file.group << " user " << c.who.user;
    }
}

} // namespace
} // namespace parvel
