#include <array>
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "window/badge_images.hpp"

namespace parvel::window {
namespace {

using Px = std::array<std::uint8_t, 4>;

Px pixel(const shell::Image& image, int x, int y) {
    auto at = static_cast<std::size_t>((y * image.width + x) * 4);
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

constexpr Px teal{0x0B, 0x68, 0x74, 0xFF};
constexpr Px white{0xFF, 0xFF, 0xFF, 0xFF};
constexpr Px red{0xB4, 0x23, 0x3C, 0xFF};

bool reddish(Px p) {
    return p[3] > 0 && p[0] > 120 && p[1] < 120 && p[0] > p[2] + 60;
}

bool whitish(Px p) {
    return p[3] == 0xFF && p[0] > 200 && p[1] > 200 && p[2] > 200;
}

// The opaque white pixels of an image, as y * 32 + x.
std::set<int> white_pixels(const shell::Image& image) {
    std::set<int> out;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (whitish(pixel(image, x, y))) {
                out.insert(y * 32 + x);
            }
        }
    }
    return out;
}

std::vector<const shell::Image*> every_image() {
    std::vector<const shell::Image*> out{&tray_image(false), &tray_image(true)};
    for (int n = 1; n <= 10; ++n) {
        out.push_back(&overlay_image(n));
    }
    return out;
}

TEST(BadgeImages, AreThirtyTwoSquareStraightRgbaWithTheirNames) {
    const char* names[] = {"mark",      "mark-dot",  "overlay-1", "overlay-2",
                           "overlay-3", "overlay-4", "overlay-5", "overlay-6",
                           "overlay-7", "overlay-8", "overlay-9", "overlay-9+"};
    auto images = every_image();
    ASSERT_EQ(images.size(), std::size(names));
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(images[i]->name, names[i]);
        EXPECT_EQ(images[i]->width, 32);
        EXPECT_EQ(images[i]->height, 32);
        EXPECT_EQ(images[i]->rgba.size(), 32u * 32u * 4u);
        // Clear corners: the square's corners are soft, the overlay is a disc.
        for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
            EXPECT_EQ(pixel(*images[i], x, y)[3], 0) << x << "," << y;
        }
    }
    // Drawn once: every call answers the same image.
    EXPECT_EQ(&tray_image(true), &tray_image(true));
    EXPECT_EQ(&overlay_image(3), &overlay_image(3));
}

TEST(BadgeImages, MarkIsATealSquareWithAWhiteSign) {
    const auto& mark = tray_image(false);
    // Teal away from the sign, on each side of it.
    for (auto [x, y] : {std::pair{4, 16}, {16, 28}, {27, 27}, {4, 4}, {27, 16}}) {
        EXPECT_EQ(pixel(mark, x, y), teal) << x << "," << y;
    }
    // The stem, the top bar and the bowl's right side of the "P".
    for (auto [x, y] : {std::pair{11, 12}, {11, 24}, {14, 8}, {20, 12}}) {
        EXPECT_EQ(pixel(mark, x, y), white) << x << "," << y;
    }
    // The counter inside the bowl is teal, so the sign is a ring and not a blob.
    EXPECT_EQ(pixel(mark, 16, 13), teal);
    // The soft corners are smoothed: partly covered pixels, each of them straight-alpha teal.
    int partial = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            auto p = pixel(mark, x, y);
            if (p[3] > 0 && p[3] < 255) {
                ++partial;
                EXPECT_EQ((Px{p[0], p[1], p[2], 0xFF}), teal) << x << "," << y;
            }
        }
    }
    EXPECT_GE(partial, 8);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            EXPECT_FALSE(reddish(pixel(mark, x, y))) << x << "," << y;
        }
    }
}

// The dot is red, sits in the top-right quadrant and leaves the rest of the mark as it is.
TEST(BadgeImages, DotVariantAddsARedDotTopRightOnly) {
    const auto& mark = tray_image(false);
    const auto& dotted = tray_image(true);
    EXPECT_EQ(pixel(dotted, 24, 7), red);
    int red_pixels = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            bool top_right = x >= 16 && y < 16;
            if (!top_right) {
                EXPECT_EQ(pixel(dotted, x, y), pixel(mark, x, y)) << x << "," << y;
            }
            if (reddish(pixel(dotted, x, y))) {
                ++red_pixels;
                EXPECT_TRUE(top_right) << x << "," << y;
            }
        }
    }
    // Big enough to see: a disc of about five pixels across.
    EXPECT_GE(red_pixels, 20);
}

TEST(BadgeImages, OverlaysAreRedDiscsWithWhiteTextThatDiffers) {
    std::vector<std::set<int>> texts;
    for (int n = 1; n <= 10; ++n) {
        const auto& overlay = overlay_image(n);
        SCOPED_TRACE(overlay.name);
        // The disc's rim, left of the text and below it, is red.
        EXPECT_EQ(pixel(overlay, 3, 16), red);
        EXPECT_EQ(pixel(overlay, 16, 28), red);
        // Only red and white: nothing of the mark's teal.
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                auto p = pixel(overlay, x, y);
                if (p[3] == 0xFF) {
                    EXPECT_TRUE(p == red || p == white) << x << "," << y;
                }
            }
        }
        auto text = white_pixels(overlay);
        // Enough strokes to read: at least a "1" of 2-pixel strokes, 14 pixels tall.
        EXPECT_GE(text.size(), 40u);
        // The text stays inside the disc, away from its edge.
        for (int at : text) {
            double dx = at % 32 + 0.5 - 16, dy = at / 32 + 0.5 - 16;
            EXPECT_LT(dx * dx + dy * dy, 14.0 * 14.0) << at % 32 << "," << at / 32;
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_NE(texts[i], text) << "the same text as overlay " << i + 1;
        }
        texts.push_back(std::move(text));
    }
}

TEST(BadgeImages, TenAndMoreReadNinePlusAndSmallCountsClampToOne) {
    struct Case {
        std::int64_t count;
        const char* name;
    };
    const Case cases[] = {
        {1, "overlay-1"},   {9, "overlay-9"},    {10, "overlay-9+"},
        {11, "overlay-9+"}, {250, "overlay-9+"}, {INT64_MAX, "overlay-9+"},
        {0, "overlay-1"},   {-3, "overlay-1"},   {INT64_MIN, "overlay-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlay_image(c.count).name, c.name) << c.count;
    }
    EXPECT_EQ(overlay_image(250).rgba, overlay_image(10).rgba);
    // "9+" is wider than "9": it has white pixels further right and further left.
    auto nine = white_pixels(overlay_image(9));
    auto plus = white_pixels(overlay_image(10));
    auto max_x = [](const std::set<int>& s) {
        int m = 0;
        for (int at : s) {
            m = std::max(m, at % 32);
        }
        return m;
    };
    EXPECT_GT(max_x(plus), max_x(nine));
}

} // namespace
} // namespace parvel::window
