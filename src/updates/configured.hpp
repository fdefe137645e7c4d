#pragma once

#include <string>
#include <vector>

#include "core/json.hpp"

namespace parvel::updates {

// Whether a deployment switched updates on, given the shell configuration's plug-in settings:
// "updater" is an object whose "pubkey" is a non-empty string and whose "endpoints" is a
// non-empty array. Nothing else in the updater settings takes part.
[[nodiscard]] bool updates_configured(const Json& plugins);

// The updater settings as the commands use them.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;                   // the base64 text of a minisign public-key file
    std::string install_mode = "passive"; // "windows" → "installMode"
};

// Reads "updater" of the plug-in settings; what is missing or of another kind is left empty (an
// endpoint that is not a string becomes an empty one, which no search accepts).
[[nodiscard]] UpdaterSettings updater_settings(const Json& plugins);

// The plug-in settings with a deployment's endpoints and key in place of the configured ones,
// each only when the deployment gives one.
[[nodiscard]] Json with_deployment(Json plugins, const std::vector<std::string>& endpoints,
                                   const std::string& pubkey);

} // namespace parvel::updates
