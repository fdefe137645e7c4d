#include "shell/geometry.hpp"

#include <cstdint>

#include "core/json.hpp"

namespace parvel::shell {
namespace {

// X11 keeps window coordinates and sizes in 16 bits.
constexpr std::int64_t min_coordinate = -32768;
constexpr std::int64_t max_coordinate = 32767;

std::optional<int> member(const Json& record, const char* key, std::int64_t low,
                          std::int64_t high) {
    auto it = record.find(key);
    // A value written with a fraction or an exponent is not an integer here, even if whole.
    if (it == record.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    // A non-negative number is stored unsigned, and may not fit a signed type.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
        return std::nullopt;
    }
    auto value = it->get<std::int64_t>();
    if (value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<bool> flag(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

} // namespace

std::optional<WindowGeometry> parse_window_geometry(std::string_view text) {
    if (text.size() > max_geometry_text) {
        return std::nullopt;
    }
    // The strict reader: anything but white space after the record (a NUL, say) spoils it.
    auto parsed = parse_tracked(text);
    if (!parsed || !parsed->value.is_object()) {
        return std::nullopt;
    }
    const Json& record = parsed->value;
    auto x = member(record, "x", min_coordinate, max_coordinate);
    auto y = member(record, "y", min_coordinate, max_coordinate);
    auto width = member(record, "width", 1, max_coordinate);
    auto height = member(record, "height", 1, max_coordinate);
    auto maximized = flag(record, "maximized");
    auto fullscreen = flag(record, "fullscreen");
    if (!x || !y || !width || !height || !maximized || !fullscreen) {
        return std::nullopt;
    }
    return WindowGeometry{*x, *y, *width, *height, *maximized, *fullscreen};
}

WindowGeometry geometry_to_keep(const std::optional<WindowGeometry>& normal,
                                const WindowGeometry& now) {
    if (!normal || (!now.maximized && !now.fullscreen)) {
        return now;
    }
    return {normal->x, normal->y, normal->width, normal->height, now.maximized, now.fullscreen};
}

std::string window_geometry_text(const WindowGeometry& g) {
    Json record = {{"x", g.x},
                   {"y", g.y},
                   {"width", g.width},
                   {"height", g.height},
                   {"maximized", g.maximized},
                   {"fullscreen", g.fullscreen}};
    return record.dump();
}

} // namespace parvel::shell
