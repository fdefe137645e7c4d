#include <limits>

#include <gtest/gtest.h>

#include "window/desktop_state.hpp"
#include "window/zoom.hpp"

namespace parvel::window {
namespace {

TEST(NextZoom, MovesOneLevelByTheSignOfTheStep) {
    struct Case {
        double from;
        std::int64_t step;
        double to;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.0, 1, 1.1},     {1.0, 7, 1.1},
        {1.0, -1, 0.9},    {0.9, -1, 0.8},
        {0.8, -1, 0.8},    {1.5, 1, 1.5},
        {1.4, 1, 1.5},     {1.25, 0, 1.0},
        {1.05, 1, 1.25},   {1.05, -1, 1.0},
        {1.0995, -1, 1.0}, {1.1009, 1, 1.25},
        {1.102, 1, 1.4},   {1.501, 1, 1.5},
        {1.5011, 1, 1.1},  {3.0, -1, 0.9},
        {0.0, 1, 0.9},     {-2.0, -1, 0.8},
        {nan, 1, 1.1},     {1.0, std::numeric_limits<std::int64_t>::min(), 0.9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_zoom(c.from, c.step), c.to) << c.from << " step " << c.step;
    }
}

TEST(DeviceName, IsTrimmedCutAndNeverEmpty) {
    struct Case {
        std::string raw;
        std::string name;
    };
    const Case cases[] = {
        {"build-box", "build-box"},
        {"  \t office-pc \n", "office-pc"},
        {std::string(70, 'a'), std::string(64, 'a')},
        {"", "Desktop"},
        {" \u3000\u00A0 ", "Desktop"},
        {"\u041F\u041A-" + std::string(70, 'x'), "\u041F\u041A-" + std::string(61, 'x')},
        {"pc\xFF"
         "1",
         "pc\uFFFD1"},
        {"pc\xE2\x82", "pc\uFFFD"},
        {"\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_device_name(c.raw), c.name) << c.raw;
    }
}

} // namespace
} // namespace parvel::window
