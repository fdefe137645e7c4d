#pragma once

// What kind of installer a download is, told from its first bytes, and the arguments it runs
// with.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::updates {

enum class InstallerKind {
    exe, // a Windows executable installer ("MZ")
    msi, // a Windows Installer package (compound file)
    deb, // a Debian package (an ar archive whose first member is "debian-binary")
};

// "exe", "msi", "deb": the kind's name and the installer file's extension.
[[nodiscard]] std::string_view kind_name(InstallerKind kind);

inline constexpr std::string_view invalid_format = "invalid updater binary format";

// A recognised installer: its kind, and for a zip archive the installer unpacked from it (the
// download itself is the installer otherwise).
struct Recognised {
    InstallerKind kind;
    std::optional<std::vector<std::uint8_t>> unpacked;
};

// Windows takes an executable, a Windows Installer package, or a zip archive holding exactly
// one of them; Linux (`target` "linux") a Debian package. Anything else, a zip that cannot be
// read included, is `invalid_format`.
[[nodiscard]] std::expected<Recognised, std::string>
recognise_installer(std::span<const std::uint8_t> bytes, std::string_view target);

// The arguments the installer runs with for the configured install mode: "passive" (also any
// mode not known here) shows progress only, "quiet" shows nothing, "basicUi" the installer's
// own pages. A Debian package takes none: the package tool is never interactive.
[[nodiscard]] std::vector<std::string> installer_args(InstallerKind kind,
                                                      std::string_view install_mode);

} // namespace parvel::updates
