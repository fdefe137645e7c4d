#pragma once

#include <optional>
#include <string>
#include <string_view>

// The main window's remembered geometry: the record kept in the window-state file between runs.
namespace parvel::shell {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool fullscreen = false;

    bool operator==(const WindowGeometry&) const = default;
};

// The most bytes a geometry record may take; a longer file is not one of ours.
inline constexpr std::size_t max_geometry_text = 4096;

// Reads a stored record. Anything but a JSON object with all six members of the right types and
// within the screen coordinates X allows answers nothing: the window then opens with its
// configured size, centered.
[[nodiscard]] std::optional<WindowGeometry> parse_window_geometry(std::string_view text);

// The record to keep for a window as it is `now`. A maximized or full-screen window keeps the
// size and position it last had as neither (`normal`), so that leaving either state after a
// restart goes back to them and not to the whole screen.
[[nodiscard]] WindowGeometry geometry_to_keep(const std::optional<WindowGeometry>& normal,
                                              const WindowGeometry& now);

// The record as stored.
[[nodiscard]] std::string window_geometry_text(const WindowGeometry& geometry);

} // namespace parvel::shell
