#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace parvel::bridge {

// The commands the page may call, resolved from the permission manifest and the capability.
class PermissionSet {
public:
    // `manifest` lists permissions ({"identifier", "commands": {"allow": [...], "deny": [...]}});
    // `capability` names the windows it applies to, whether remote pages are admitted, and the
    // permission identifiers it grants. An unknown identifier is an error.
    static std::expected<PermissionSet, std::string> resolve(std::string_view manifest,
                                                             std::string_view capability);
    // The build's own manifest and capability from config/.
    static const PermissionSet& builtin();

    [[nodiscard]] const std::string& identifier() const { return identifier_; }
    [[nodiscard]] bool admits_caller(std::string_view window, bool local) const;
    [[nodiscard]] bool admits_command(std::string_view command) const;
    [[nodiscard]] const std::set<std::string, std::less<>>& commands() const { return allowed_; }
    // Every command with an allow-/deny- pair in the manifest.
    [[nodiscard]] const std::set<std::string, std::less<>>& declared() const { return declared_; }

private:
    std::string identifier_;
    std::set<std::string, std::less<>> windows_;
    bool remote_ = false;
    std::set<std::string, std::less<>> allowed_;
    std::set<std::string, std::less<>> declared_;
};

} // namespace parvel::bridge
