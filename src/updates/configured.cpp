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

} // namespace parvel::updates
