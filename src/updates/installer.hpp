#pragma once

// Starting a verified installer: the one platform call of updating.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "updates/installer_kind.hpp"

namespace parvel::updates {

// A verified installer file in a folder of its own, and the arguments it runs with.
struct InstallRequest {
    InstallerKind kind;
    std::filesystem::path file;
    std::vector<std::string> args;
};

class Installer {
public:
    virtual ~Installer() = default;
    // Starts the installer and returns without waiting for it; the application exits once this
    // succeeds. The installer owns the file (and its folder) from then on. The error is the
    // text the page gets.
    [[nodiscard]] virtual std::expected<void, std::string> start(const InstallRequest& request) = 0;
};

// The platform's: on Linux the Debian package goes to apt-get under pkexec, started from a
// detached shell that afterwards removes the installer's folder and starts `restart` (when not
// empty) again, updated or not; on Windows ShellExecuteW opens the installer, which restarts
// the program itself.
[[nodiscard]] std::unique_ptr<Installer> system_installer(std::filesystem::path restart);

// This program's executable, for `restart`; empty when it cannot be told.
[[nodiscard]] std::filesystem::path this_program();

// Starts nothing: hands the request, as {"install": {"kind", "file", "args"}}, to `write`
// (the headless host's output).
class LineInstaller final : public Installer {
public:
    explicit LineInstaller(std::function<void(const Json&)> write) : write_(std::move(write)) {}
    [[nodiscard]] std::expected<void, std::string> start(const InstallRequest& request) override;

private:
    std::function<void(const Json&)> write_;
};

} // namespace parvel::updates
