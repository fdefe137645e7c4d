#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

// Start at login: an entry of the user's session that launches this program, hidden.
namespace parvel::window {

// What the entry starts and how it is named.
struct AutostartEntry {
    std::string identifier;        // names the entry ("com.parvel.desktop")
    std::string name;              // shown by the session's settings ("Parvel")
    std::vector<std::string> args; // after the program's own path ("--hidden")
};

class Autostart {
public:
    virtual ~Autostart() = default;
    // Registers (on) or removes (off) the entry; removing an absent entry is done. The error is
    // the failing step's text.
    [[nodiscard]] virtual std::expected<void, std::string> set(bool on) = 0;
    // Whether our entry is registered and enabled.
    [[nodiscard]] virtual std::expected<bool, std::string> enabled() const = 0;
};

// The platform's autostart entry for the running program (linux/, windows/).
std::unique_ptr<Autostart> system_autostart(AutostartEntry entry);

} // namespace parvel::window
