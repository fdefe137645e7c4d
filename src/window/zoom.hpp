#pragma once

#include <array>
#include <cstdint>

#include "window/state.hpp"

namespace parvel::window {

inline constexpr std::array<double, 7> zoom_levels{0.8, 0.9, 1.0, 1.1, 1.25, 1.4, 1.5};

// The factor one step from `current`: up a level for a positive step, down for a negative one,
// back to 1.0 for zero. A factor between levels counts as the level above it.
double next_zoom(double current, std::int64_t step);

// Stores the next factor, applies it to the web view and announces it to the web client.
void apply_zoom_step(const Context& c, std::int64_t step);

} // namespace parvel::window
