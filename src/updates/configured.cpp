#include "updates/configured.hpp"

namespace parvel::updates {

bool updates_configured(const Json& plugins) {
    if (!plugins.is_object()) {
        return false;
    }
    auto updater = plugins.find("updater");
    if (updater == plugins.end() || !updater->is_object()) {
        return false;
    }
    auto pubkey = updater->find("pubkey");
    auto endpoints = updater->find("endpoints");
    return pubkey != updater->end() && pubkey->is_string() &&
           !pubkey->get_ref<const std::string&>().empty() && endpoints != updater->end() &&
           endpoints->is_array() && !endpoints->empty();
}

UpdaterSettings updater_settings(const Json& plugins) {
    UpdaterSettings settings;
    if (!plugins.is_object() || !plugins.contains("updater") || !plugins["updater"].is_object()) {
        return settings;
    }
    const Json& updater = plugins["updater"];
    if (auto endpoints = updater.find("endpoints");
        endpoints != updater.end() && endpoints->is_array()) {
        for (const auto& endpoint : *endpoints) {
            settings.endpoints.push_back(endpoint.is_string() ? endpoint.get<std::string>() : "");
        }
    }
    if (auto pubkey = updater.find("pubkey"); pubkey != updater.end() && pubkey->is_string()) {
        settings.pubkey = pubkey->get<std::string>();
    }
    if (auto windows = updater.find("windows"); windows != updater.end() && windows->is_object()) {
        if (auto mode = windows->find("installMode"); mode != windows->end() && mode->is_string()) {
            settings.install_mode = mode->get<std::string>();
        }
    }
    return settings;
}

Json with_deployment(Json plugins, const std::vector<std::string>& endpoints,
                     const std::string& pubkey) {
    if (endpoints.empty() && pubkey.empty()) {
        return plugins;
    }
    if (!plugins.is_object()) {
        plugins = Json::object();
    }
    Json& updater = plugins["updater"];
    if (!updater.is_object()) {
        updater = Json::object();
    }
    if (!endpoints.empty()) {
        updater["endpoints"] = endpoints;
    }
    if (!pubkey.empty()) {
        updater["pubkey"] = pubkey;
    }
    return plugins;
}

} // namespace parvel::updates
