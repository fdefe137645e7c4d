#include <filesystem>
#include <fstream>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "shell/geometry.hpp"
#include "shell/geometry_file.hpp"

namespace parvel::shell {
namespace {

namespace fs = std::filesystem;

TEST(WindowGeometry, OnlyACompleteWellTypedRecordIsUsed) {
    struct Case {
        std::string text;
        std::optional<WindowGeometry> geometry;
    };
    const std::string whole =
        R"({"x":60,"y":90,"width":1280,"height":820,"maximized":false,"fullscreen":true})";
    const Case cases[] = {
        {whole, WindowGeometry{60, 90, 1280, 820, false, true}},
        {R"({"fullscreen":false,"maximized":true,"height":1,"width":32767,"y":-32768,"x":32767,
             "extra":[1,2]})",
         WindowGeometry{32767, -32768, 32767, 1, true, false}},
        // Anything but white space after the record.
        {whole + std::string("\0 not JSON", 10), {}},
        {whole + " {}", {}},
        // Wrong types.
        {R"({"x":60,"y":90,"width":1280,"height":820,"maximized":"yes","fullscreen":false})", {}},
        {R"({"x":60,"y":90,"width":1280,"height":820,"maximized":1,"fullscreen":false})", {}},
        {R"({"x":"60","y":90,"width":1280,"height":820,"maximized":false,"fullscreen":false})", {}},
        {R"({"x":60.5,"y":90,"width":1280,"height":820,"maximized":false,"fullscreen":false})", {}},
        {R"({"x":60,"y":90,"width":1280.0,"height":820,"maximized":false,"fullscreen":false})", {}},
        {R"({"x":60,"y":90,"width":null,"height":820,"maximized":false,"fullscreen":false})", {}},
        // Numbers out of range, however they are written.
        {R"({"x":60,"y":90,"width":0,"height":820,"maximized":false,"fullscreen":false})", {}},
        {R"({"x":60,"y":90,"width":-5,"height":820,"maximized":false,"fullscreen":false})", {}},
        {R"({"x":32768,"y":90,"width":1280,"height":820,"maximized":false,"fullscreen":false})",
         {}},
        {R"({"x":-32769,"y":90,"width":1280,"height":820,"maximized":false,"fullscreen":false})",
         {}},
        {R"({"x":60,"y":90,"width":4294967297,"height":820,"maximized":false,"fullscreen":false})",
         {}},
        {R"({"x":60,"y":18446744073709551615,"width":1280,"height":820,"maximized":false,
             "fullscreen":false})",
         {}},
        {R"({"x":60,"y":90,"width":1e999,"height":820,"maximized":false,"fullscreen":false})", {}},
        {R"({"x":-99999999999999999999999,"y":90,"width":1280,"height":820,"maximized":false,
             "fullscreen":false})",
         {}},
        // A member missing.
        {R"({"x":60,"y":90,"width":1280,"height":820,"maximized":false})", {}},
        {R"({"maximized":"yes"})", {}},
        // Not an object, or not JSON at all.
        {"{}", {}},
        {"[60,90,1280,820,false,false]", {}},
        {"null", {}},
        {"42", {}},
        {"", {}},
        {whole.substr(0, whole.size() - 1), {}},
        {whole + "x", {}},
        {std::string("\0", 1) + whole, {}},
        {"\xEF\xBB\xBF" + whole + "\xFF", {}},
        {std::string(100000, '['), {}},
        // A record padded past the size a record can have.
        {whole + std::string(max_geometry_text, ' '), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_window_geometry(c.text), c.geometry) << c.text.substr(0, 120);
    }
}

TEST(WindowGeometry, ReadsBackWhatItWrites) {
    const WindowGeometry cases[] = {
        {0, 0, 1, 1, false, false},
        {-32768, 32767, 32767, 640, true, true},
        {60, 90, 1280, 820, true, false},
    };
    for (const auto& g : cases) {
        EXPECT_EQ(parse_window_geometry(window_geometry_text(g)), g) << window_geometry_text(g);
    }
}

TEST(WindowGeometry, AMaximizedOrFullScreenWindowKeepsItsNormalSizeAndPlace) {
    const WindowGeometry normal{60, 90, 1280, 820, false, false};
    const WindowGeometry screen{0, 0, 1400, 1000, false, false};
    auto as = [&](bool maximized, bool fullscreen) {
        auto g = screen;
        g.maximized = maximized;
        g.fullscreen = fullscreen;
        return g;
    };
    struct Case {
        std::optional<WindowGeometry> normal;
        WindowGeometry now;
        WindowGeometry kept;
    };
    const Case cases[] = {
        {normal, as(true, false), {60, 90, 1280, 820, true, false}},
        {normal, as(false, true), {60, 90, 1280, 820, false, true}},
        {normal, as(true, true), {60, 90, 1280, 820, true, true}},
        // Neither: the window as it is now, which is its normal geometry.
        {normal, {10, 20, 1000, 700, false, false}, {10, 20, 1000, 700, false, false}},
        // Never seen at its normal size (opened maximized): what there is.
        {std::nullopt, as(true, false), as(true, false)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(geometry_to_keep(c.normal, c.now), c.kept) << window_geometry_text(c.now);
    }
}

// A fresh folder of its own for each test.
class GeometryFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("parvel-geometry-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        file_ = folder_ / ".window-state.json";
    }
    void TearDown() override { fs::remove_all(folder_); }

    void put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            out.push_back(entry.path().filename().string());
        }
        return out;
    }

    fs::path folder_;
    fs::path file_;
};

TEST_F(GeometryFile, ReplacesTheRecordAndLeavesNoTemporary) {
    const WindowGeometry first{10, 20, 1000, 700, false, false};
    const WindowGeometry second{-5, 0, 1920, 1080, true, false};
    ASSERT_TRUE(write_geometry_file(file_, first));
    EXPECT_EQ(read_geometry_file(file_), first);
    ASSERT_TRUE(write_geometry_file(file_, second));
    EXPECT_EQ(read_geometry_file(file_), second);
    EXPECT_EQ(names(), std::vector<std::string>{".window-state.json"});
#ifndef _WIN32
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
#endif
}

TEST_F(GeometryFile, AFailedSaveKeepsTheOldRecordAndSaysWhy) {
    const WindowGeometry kept{10, 20, 1000, 700, false, false};
    ASSERT_TRUE(write_geometry_file(file_, kept));
    // The record's place is a folder now: the rename fails, the temporary goes away.
    auto blocked = folder_ / "blocked";
    fs::create_directories(blocked / "inside");
    auto failed = write_geometry_file(blocked, kept);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("the window geometry is not saved: rename "))
        << failed.error();
    EXPECT_FALSE(write_geometry_file(folder_ / "missing" / "state.json", kept));
    EXPECT_EQ(names().size(), 2u) << "a temporary was left behind";
    EXPECT_EQ(read_geometry_file(file_), kept);
}

TEST_F(GeometryFile, ADamagedOrOddFileGivesNothing) {
    EXPECT_EQ(read_geometry_file(file_), std::nullopt) << "no file";

    put(R"({"maximized":"yes"})");
    EXPECT_EQ(read_geometry_file(file_), std::nullopt);

    // A huge file, even one that starts with a good record.
    put(R"({"x":1,"y":2,"width":800,"height":600,"maximized":false,"fullscreen":false})" +
        std::string(1 << 20, ' '));
    EXPECT_EQ(read_geometry_file(file_), std::nullopt);

    fs::remove(file_);
    fs::create_directory(file_);
    EXPECT_EQ(read_geometry_file(file_), std::nullopt) << "a folder";

#ifndef _WIN32
    fs::remove(file_);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    EXPECT_EQ(read_geometry_file(file_), std::nullopt) << "a FIFO (and no hang)";

    fs::remove(file_);
    fs::create_symlink("/dev/zero", file_);
    EXPECT_EQ(read_geometry_file(file_), std::nullopt) << "a device";
#endif
}

} // namespace
} // namespace parvel::shell
