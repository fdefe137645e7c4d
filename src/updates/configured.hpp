#pragma once

#include "core/json.hpp"

namespace parvel::updates {

// Whether a deployment switched updates on, given the shell configuration's plug-in settings:
// "updater" is an object whose "pubkey" is a non-empty string and whose "endpoints" is a
// non-empty array. Nothing else in the updater settings takes part.
[[nodiscard]] bool updates_configured(const Json& plugins);

} // namespace parvel::updates
