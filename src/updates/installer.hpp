#pragma once

// Installing a verified installer: the one platform step of updating.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/json.hpp"
#include "updates/installer_kind.hpp"

namespace parvel::updates {

// A verified installer file in a folder of its own, and the arguments it runs with.
struct InstallRequest {
    InstallerKind kind;
    std::filesystem::path file;
    std::vector<std::string> args;
};

// What became of an installer that did not fail.
enum class Handover {
    // Installed while the application ran: the installer's folder may go.
    installed,
    // Started, and it finishes after the application has gone: it owns the file and its
    // folder from now on.
    started,
};

class Installer {
public:
    virtual ~Installer() = default;
    // Installs the update, or starts its installer; the application exits with 0 once this
    // succeeds. Runs on the main thread; `io` is where waits for other processes run. It may
    // take as long as the person answering the desktop's consent question. The error is the
    // text the page gets, and the application then keeps running.
    [[nodiscard]] virtual boost::asio::awaitable<std::expected<Handover, std::string>>
    install(const InstallRequest& request, boost::asio::any_io_executor io) = 0;
};

// The platform's. On Linux the Debian package is installed while the application still runs,
// by `command` (apt-get install -y when empty, which resolves the package's dependencies like
// any other install) with the package's path after it, as root through pkexec, which asks the
// desktop's polkit agent for an administrator's consent; once it succeeded, `restart` (when not
// empty) starts as soon as this process has ended. On Windows ShellExecuteW opens the
// installer, which restarts the program itself; `restart` and `command` are not used there.
[[nodiscard]] std::unique_ptr<Installer> system_installer(std::filesystem::path restart,
                                                          std::vector<std::string> command = {});

// This program's executable, for `restart`; empty when it cannot be told.
[[nodiscard]] std::filesystem::path this_program();

// Starts nothing: hands the request, as {"install": {"kind", "file", "args"}}, to `write`
// (the headless host's output), as a started installer.
class LineInstaller final : public Installer {
public:
    explicit LineInstaller(std::function<void(const Json&)> write) : write_(std::move(write)) {}
    [[nodiscard]] boost::asio::awaitable<std::expected<Handover, std::string>>
    install(const InstallRequest& request, boost::asio::any_io_executor io) override;

private:
    std::function<void(const Json&)> write_;
};

} // namespace parvel::updates
