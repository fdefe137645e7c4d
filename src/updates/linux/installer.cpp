// Installing a Debian package: apt-get, which resolves the package's dependencies like any other
// install, run as root through pkexec, which asks the desktop's polkit agent for the
// administrator's consent.

#include "updates/installer.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace parvel::updates {
namespace {

// The first executable `name` on PATH; empty when there is none.
std::string find_program(std::string_view name) {
    const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): only read
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (!dir.empty()) {
            std::string candidate = dir + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        dirs.remove_prefix(colon + 1);
    }
}

// pkexec takes its caller as the subject polkit asks about, and the caller must outlive the
// question, so a shell of its own session runs it: the shell stays when the application has
// exited. $1 pkexec, $2 apt-get, $3 the package, $4 its folder, $5 the program to start again.
constexpr const char* script = R"("$1" "$2" install -y "$3"; status=$?; rm -rf -- "$4"; )"
                               R"(if [ -n "$5" ]; then exec "$5"; fi; exit "$status")";

class PackageInstaller final : public Installer {
public:
    explicit PackageInstaller(std::filesystem::path restart) : restart_(std::move(restart)) {}

    std::expected<void, std::string> start(const InstallRequest& request) override {
        if (request.kind != InstallerKind::deb) {
            return std::unexpected(std::string(invalid_format));
        }
        const std::string pkexec = find_program("pkexec");
        const std::string apt_get = find_program("apt-get");
        if (pkexec.empty() || apt_get.empty()) {
            return std::unexpected(std::string(
                "the update cannot be installed here: it needs apt-get and pkexec (polkit)"));
        }
        const std::string file = request.file.string();
        const std::string folder = request.file.parent_path().string();
        const std::string restart = restart_.string();
        const char* argv[] = {
            "/bin/sh",       "-c",         script,         "parvel-update", pkexec.c_str(),
            apt_get.c_str(), file.c_str(), folder.c_str(), restart.c_str(), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        // posix_spawn takes char* const[] for historical reasons and writes nothing.
        const int error = posix_spawn(&pid, "/bin/sh", nullptr, &attributes,
                                      const_cast<char* const*>(argv), environ);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            return std::unexpected(
                "starting the package installer failed: " +
                std::string(std::strerror(error))); // NOLINT(concurrency-mt-unsafe)
        }
        return {};
    }

private:
    std::filesystem::path restart_;
};

} // namespace

std::unique_ptr<Installer> system_installer(std::filesystem::path restart) {
    return std::make_unique<PackageInstaller>(std::move(restart));
}

std::filesystem::path this_program() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

} // namespace parvel::updates
