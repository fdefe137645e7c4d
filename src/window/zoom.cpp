/*
 * Moves the zoom one level along a fixed ladder and hands the new factor to the settings, the main
 * window and the web client.
 */
#include "window/zoom.hpp"

#include <algorithm>
#include <cmath>

#include "settings/settings.hpp"

namespace parvel::window {

double next_zoom(double current, std::int64_t step) {
    if (step == 0) {
        return 1.0;
    }
    // Kept when current lies above the top level: from 2.0, a step up gives 1.1.
    std::size_t i = 2;
    for (std::size_t k = 0; k < zoom_levels.size(); ++k) {
        // The margin lets a stored 1.1 that is slightly off still match its level.
        if (zoom_levels[k] >= current - 0.001) {
            i = k;
            break;
        }
    }
    std::size_t next = step > 0 ? std::min(i + 1, zoom_levels.size() - 1) : (i == 0 ? 0 : i - 1);
    return zoom_levels[next];
}

void apply_zoom_step(const Context& c, std::int64_t step) {
    double zoom = next_zoom(c.settings.zoom(), step);
    c.settings.set_zoom(zoom);
    if (auto* window = c.shell.main_window()) {
        (void)window->set_zoom(zoom); // every zoom level is positive
    }
    shell::emit_desktop(c.shell, "zoom", std::isfinite(zoom) ? Json(zoom) : Json(nullptr));
}

} // namespace parvel::window
