#include "window/badge_images.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace parvel::window {
namespace {

constexpr int size = 32;
constexpr int samples = 4;

struct Rgb {
    double r, g, b;
};
constexpr Rgb teal{0x0B, 0x68, 0x74};
constexpr Rgb red{0xB4, 0x23, 0x3C};

bool in_rounded_square(double x, double y) {
    constexpr double margin = 0.03;
    constexpr double radius = 0.22;
    constexpr double lo = margin + radius;
    constexpr double hi = 1 - margin - radius;
    double cx = std::clamp(x, lo, hi);
    double cy = std::clamp(y, lo, hi);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool in_disc(double x, double y, double cx, double cy, double r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// Draws with supersampling: `paint` answers the colour and whether the point is covered.
template <class Paint> shell::Image draw(std::string name, Paint paint) {
    shell::Image image{std::move(name), size, size, std::vector<std::uint8_t>(size * size * 4)};
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    double x = (px + (sx + 0.5) / samples) / size;
                    double y = (py + (sy + 0.5) / samples) / size;
                    if (auto colour = paint(x, y)) {
                        r += colour->r;
                        g += colour->g;
                        b += colour->b;
                        ++covered;
                    }
                }
            }
            auto* out = &image.rgba[static_cast<std::size_t>((py * size + px) * 4)];
            if (covered > 0) {
                out[0] = static_cast<std::uint8_t>(r / covered + 0.5);
                out[1] = static_cast<std::uint8_t>(g / covered + 0.5);
                out[2] = static_cast<std::uint8_t>(b / covered + 0.5);
                out[3] = static_cast<std::uint8_t>(255.0 * covered / (samples * samples) + 0.5);
            }
        }
    }
    return image;
}

shell::Image mark(bool dot) {
    return draw(dot ? "mark-dot" : "mark", [dot](double x, double y) -> std::optional<Rgb> {
        if (dot && in_disc(x, y, 0.80, 0.20, 0.19)) {
            return red;
        }
        if (!in_rounded_square(x, y)) {
            return std::nullopt;
        }
        return teal;
    });
}

shell::Image overlay(std::int64_t count) {
    std::string label = count >= 10 ? "9+" : std::to_string(count);
    return draw("overlay-" + label, [](double x, double y) -> std::optional<Rgb> {
        if (!in_disc(x, y, 0.5, 0.5, 0.48)) {
            return std::nullopt;
        }
        return red;
    });
}

} // namespace

const shell::Image& tray_image(bool dot) {
    static const std::array<shell::Image, 2> images{mark(false), mark(true)};
    return images[dot ? 1 : 0];
}

const shell::Image& overlay_image(std::int64_t count) {
    static const std::array<shell::Image, 10> images = [] {
        std::array<shell::Image, 10> all;
        for (int i = 0; i < 10; ++i) {
            all[static_cast<std::size_t>(i)] = overlay(i + 1);
        }
        return all;
    }();
    return images[static_cast<std::size_t>(std::clamp<std::int64_t>(count, 1, 10) - 1)];
}

} // namespace parvel::window
