/*
 * Turns two JSON texts, a manifest of named grants and a capability that picks some of them, into
 * the sets that decide who may call and what. resolve indexes the grants by identifier, merges the
 * chosen ones and takes away what they deny; the admits functions are then plain lookups.
 */
#include "bridge/permissions.hpp"

#include <map>
#include <stdexcept>

#include "bridge/embedded_config.hpp"

namespace parvel::bridge {
namespace {

struct Grant {
    std::set<std::string, std::less<>> allow;
    std::set<std::string, std::less<>> deny;
};

// Anything but an array gives an empty set. An element that isn't a string throws, which resolve
// turns into its error result.
std::set<std::string, std::less<>> strings(const Json& list) {
    std::set<std::string, std::less<>> out;
    if (list.is_array()) {
        for (const auto& v : list) {
            out.insert(v.get<std::string>());
        }
    }
    return out;
}

} // namespace

std::expected<PermissionSet, std::string> PermissionSet::resolve(std::string_view manifest,
                                                                 std::string_view capability) {
    try {
        auto m = Json::parse(manifest);
        auto c = Json::parse(capability);
        std::map<std::string, Grant, std::less<>> grants;
        PermissionSet set;
        for (const auto& p : m.at("permissions")) {
            Grant g{strings(p.at("commands").value("allow", Json::array())),
                    strings(p.at("commands").value("deny", Json::array()))};
            // Collected from every grant, chosen or not, and before g is moved into the map below.
            set.declared_.insert(g.allow.begin(), g.allow.end());
            set.declared_.insert(g.deny.begin(), g.deny.end());
            grants.emplace(p.at("identifier").get<std::string>(), std::move(g));
        }
        set.identifier_ = c.at("identifier").get<std::string>();
        set.windows_ = strings(c.at("windows"));
        set.remote_ = c.value("remote", false);
        // Denies are gathered over all chosen grants and applied after the loop, so their order
        // doesn't matter: if one grant allows x and y and another denies y, only x remains either
        // way.
        std::set<std::string, std::less<>> denied;
        for (const auto& id : c.at("permissions")) {
            auto it = grants.find(id.get<std::string>());
            if (it == grants.end()) {
                return std::unexpected("unknown permission " + id.get<std::string>());
            }
            set.allowed_.insert(it->second.allow.begin(), it->second.allow.end());
            denied.insert(it->second.deny.begin(), it->second.deny.end());
        }
        // A deny always wins over an allow.
        for (const auto& d : denied) {
            set.allowed_.erase(d);
        }
        return set;
    } catch (const std::exception& e) {
        return std::unexpected(std::string("bad permission configuration: ") + e.what());
    }
}

const PermissionSet& PermissionSet::builtin() {
    // Resolved once, on first use. If that throws, the static stays unset and the next call tries
    // again.
    static const PermissionSet set = [] {
        auto r = resolve(config::permission_manifest, config::capability);
        if (!r) {
            throw std::logic_error(r.error());
        }
        return std::move(*r);
    }();
    return set;
}

bool PermissionSet::admits_caller(std::string_view window, bool local) const {
    // The window must be listed in either case; remote_ only lifts the demand that the content be
    // local.
    return windows_.contains(window) && (local || remote_);
}

bool PermissionSet::admits_command(std::string_view command) const {
    // Refused unless a chosen grant names the command exactly.
    return allowed_.contains(command);
}

} // namespace parvel::bridge
