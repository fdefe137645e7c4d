#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "shell/gtk/window_icons.hpp"
#include "window/badge_images.hpp"

namespace parvel::shell::gtk {
namespace {

std::array<std::uint8_t, 4> pixel(GdkPixbuf* icon, int x, int y) {
    const guint8* p = gdk_pixbuf_read_pixels(icon) + y * gdk_pixbuf_get_rowstride(icon) +
                      x * gdk_pixbuf_get_n_channels(icon);
    return {p[0], p[1], p[2], p[3]};
}

// The icons decode from the program's bytes at their sizes and show the mark: clear corners
// around a teal square with a white sign.
TEST(WindowIcons, DecodeAtEachSizeAndShowTheMark) {
    auto icons = load_window_icons();
    ASSERT_TRUE(icons) << icons.error();
    ASSERT_EQ(icons->size(), 2u);
    const int sizes[] = {32, 128};
    for (std::size_t i = 0; i < icons->size(); ++i) {
        GdkPixbuf* icon = (*icons)[i].get();
        int size = sizes[i];
        SCOPED_TRACE(size);
        ASSERT_EQ(gdk_pixbuf_get_width(icon), size);
        ASSERT_EQ(gdk_pixbuf_get_height(icon), size);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
        using Px = std::array<std::uint8_t, 4>;
        EXPECT_EQ(pixel(icon, 0, 0)[3], 0) << "the corners are rounded off";
        EXPECT_EQ(pixel(icon, size / 8, size / 2), (Px{0x0B, 0x68, 0x74, 0xFF}));
        EXPECT_EQ(pixel(icon, size * 36 / 100, size / 2), (Px{0xFF, 0xFF, 0xFF, 0xFF}))
            << "the stem of the sign";
    }
}

// The tray's mark is drawn in the program; it is the drawing of the window icon (made by
// config/icons/make-icons.py), up to the rounding of a colour step.
TEST(WindowIcons, TrayMarkIsTheWindowIconsDrawing) {
    auto icons = load_window_icons();
    ASSERT_TRUE(icons) << icons.error();
    GdkPixbuf* icon = (*icons)[0].get();
    const auto& mark = window::tray_image(false);
    ASSERT_EQ(mark.width, gdk_pixbuf_get_width(icon));
    ASSERT_EQ(mark.height, gdk_pixbuf_get_height(icon));
    for (int y = 0; y < mark.height; ++y) {
        for (int x = 0; x < mark.width; ++x) {
            auto want = pixel(icon, x, y);
            const auto* got = &mark.rgba[static_cast<std::size_t>((y * mark.width + x) * 4)];
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(got[c], want[c], 1) << x << "," << y << " channel " << c;
            }
        }
    }
}

} // namespace
} // namespace parvel::shell::gtk
