#include "window/badge_images.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::window {
namespace {

constexpr int size = 32;
// Samples per pixel along each axis; 16 a pixel smooth the edges.
constexpr int samples = 4;

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb teal{0x0B, 0x68, 0x74};
constexpr Rgb white{0xFF, 0xFF, 0xFF};
constexpr Rgb red{0xB4, 0x23, 0x3C};

// The colour at a point in pixel coordinates (0..size), or nothing where the image is clear.
using Paint = std::function<std::optional<Rgb>(double x, double y)>;

// Straight alpha: the colour is the mean over the covered samples, the alpha their share.
shell::Image render(std::string name, const Paint& paint) {
    shell::Image image{std::move(name), size, size, {}};
    image.rgba.reserve(std::size_t{size} * size * 4);
    constexpr double step = 1.0 / samples;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int covered = 0;
            std::array<int, 3> sum{};
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    auto colour = paint(px + (sx + 0.5) * step, py + (sy + 0.5) * step);
                    if (colour) {
                        ++covered;
                        sum[0] += colour->r;
                        sum[1] += colour->g;
                        sum[2] += colour->b;
                    }
                }
            }
            if (covered == 0) {
                image.rgba.insert(image.rgba.end(), 4, 0);
                continue;
            }
            for (int channel : sum) {
                image.rgba.push_back(
                    static_cast<std::uint8_t>(std::lround(static_cast<double>(channel) / covered)));
            }
            image.rgba.push_back(
                static_cast<std::uint8_t>(std::lround(255.0 * covered / (samples * samples))));
        }
    }
    return image;
}

double square(double v) {
    return v * v;
}

// The mark in unit coordinates (0..1), the drawing of config/icons/make-icons.py: a teal square
// with soft corners and a white "P" of a stem, a bowl ring and two bars joining them.
bool in_rounded_square(double x, double y) {
    constexpr double margin = 0.03, radius = 0.22;
    constexpr double lo = margin + radius, hi = 1 - margin - radius;
    double cx = std::clamp(x, lo, hi);
    double cy = std::clamp(y, lo, hi);
    return square(x - cx) + square(y - cy) <= square(radius);
}

bool in_sign(double x, double y) {
    bool stem = 0.30 <= x && x <= 0.42 && 0.22 <= y && y <= 0.80;
    constexpr double bx = 0.50, by = 0.405, outer = 0.185, inner = 0.07;
    double d2 = square(x - bx) + square(y - by);
    bool ring = x >= bx && square(inner) <= d2 && d2 <= square(outer);
    bool bars = 0.36 <= x && x <= bx &&
                ((by - outer <= y && y <= by - outer + 0.115) ||
                 (by + outer - 0.115 <= y && y <= by + outer));
    return stem || ring || bars;
}

std::optional<Rgb> mark(double x, double y) {
    if (!in_rounded_square(x, y)) {
        return std::nullopt;
    }
    return in_sign(x, y) ? white : teal;
}

// The unread dot: a red disc in a thin white ring, wholly inside the top-right quadrant.
std::optional<Rgb> dot(double x, double y) {
    constexpr double cx = 0.76, cy = 0.24, disc = 0.17, ring = 0.21;
    double d2 = square(x - cx) + square(y - cy);
    if (d2 <= square(disc)) {
        return red;
    }
    if (d2 <= square(ring)) {
        return white;
    }
    return std::nullopt;
}

// A 5x7 bitmap font for what the overlay reads, one string a row, '#' lit.
struct Glyph {
    char c;
    std::array<std::string_view, 7> rows;
};

constexpr Glyph glyphs[] = {
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
};

constexpr int glyph_width = 5, glyph_height = 7;
// Each font cell is a block of 2x2 pixels, so the strokes stay crisp at 32 pixels.
constexpr int scale = 2;
constexpr int gap = 1; // cells between two glyphs

const Glyph& glyph_of(char c) {
    return *std::ranges::find(glyphs, c, &Glyph::c);
}

bool in_text(std::string_view text, double x, double y) {
    const int cells = static_cast<int>(text.size()) * (glyph_width + gap) - gap;
    const int left = (size - cells * scale) / 2;
    const int top = (size - glyph_height * scale) / 2;
    int col = static_cast<int>(std::floor((x - left) / scale));
    int row = static_cast<int>(std::floor((y - top) / scale));
    if (col < 0 || row < 0 || col >= cells || row >= glyph_height) {
        return false;
    }
    int index = col / (glyph_width + gap);
    int within = col % (glyph_width + gap);
    if (within >= glyph_width) {
        return false;
    }
    return glyph_of(text[static_cast<std::size_t>(index)])
               .rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(within)] == '#';
}

shell::Image draw_overlay(std::string_view text) {
    return render("overlay-" + std::string(text), [text](double x, double y) -> std::optional<Rgb> {
        constexpr double centre = size / 2.0, radius = size / 2.0 - 0.5;
        if (square(x - centre) + square(y - centre) > square(radius)) {
            return std::nullopt;
        }
        return in_text(text, x, y) ? white : red;
    });
}

} // namespace

const shell::Image& tray_image(bool dot_shown) {
    static const shell::Image plain =
        render("mark", [](double x, double y) { return mark(x / size, y / size); });
    static const shell::Image with_dot = render("mark-dot", [](double x, double y) {
        auto d = dot(x / size, y / size);
        return d ? d : mark(x / size, y / size);
    });
    return dot_shown ? with_dot : plain;
}

const shell::Image& overlay_image(std::int64_t count) {
    static const std::array<shell::Image, 10> overlays = [] {
        std::array<shell::Image, 10> out;
        for (int n = 1; n <= 9; ++n) {
            out[static_cast<std::size_t>(n - 1)] = draw_overlay(std::to_string(n));
        }
        out[9] = draw_overlay("9+");
        return out;
    }();
    return overlays[static_cast<std::size_t>(std::clamp<std::int64_t>(count, 1, 10) - 1)];
}

} // namespace parvel::window
