#include "updates/installer_kind.hpp"

#include <algorithm>
#include <array>

#include "updates/zip.hpp"

namespace parvel::updates {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::ranges::equal(bytes.first(prefix.size()), prefix);
}

constexpr std::array<std::uint8_t, 2> mz{'M', 'Z'};
constexpr std::array<std::uint8_t, 8> compound_file{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::optional<InstallerKind> windows_kind(Bytes bytes) {
    if (starts_with(bytes, mz)) {
        return InstallerKind::exe;
    }
    if (starts_with(bytes, compound_file)) {
        return InstallerKind::msi;
    }
    return std::nullopt;
}

// An ar archive: the global header, then 60-byte member headers whose first 16 bytes are the
// name, padded with spaces (GNU ar ends it with "/").
bool is_debian_package(Bytes bytes) {
    constexpr std::string_view magic = "!<arch>\n";
    constexpr std::size_t header = 60;
    if (bytes.size() < magic.size() + header) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with(magic)) {
        return false;
    }
    auto name = text.substr(magic.size(), 16);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    if (name.ends_with('/')) {
        name.remove_suffix(1);
    }
    // A member header ends with "`\n".
    return name == "debian-binary" && text.substr(magic.size() + 58, 2) == "`\n";
}

} // namespace

std::string_view kind_name(InstallerKind kind) {
    switch (kind) {
    case InstallerKind::exe:
        return "exe";
    case InstallerKind::msi:
        return "msi";
    case InstallerKind::deb:
        return "deb";
    }
    return "exe";
}

std::expected<Recognised, std::string> recognise_installer(Bytes bytes, std::string_view target) {
    const auto invalid = std::unexpected(std::string(invalid_format));
    if (target == "linux") {
        if (is_debian_package(bytes)) {
            return Recognised{InstallerKind::deb, std::nullopt};
        }
        return invalid;
    }
    if (auto kind = windows_kind(bytes)) {
        return Recognised{*kind, std::nullopt};
    }
    if (!is_zip(bytes)) {
        return invalid;
    }
    auto files = unzip(bytes);
    if (!files) {
        return invalid;
    }
    std::optional<Recognised> found;
    for (auto& file : *files) {
        if (auto kind = windows_kind(file.bytes)) {
            if (found) {
                return invalid; // more than one: which one runs would be a guess
            }
            found = Recognised{*kind, std::move(file.bytes)};
        }
    }
    if (!found) {
        return invalid;
    }
    return std::move(*found);
}

std::vector<std::string> installer_args(InstallerKind kind, std::string_view install_mode) {
    switch (kind) {
    case InstallerKind::exe:
        if (install_mode == "quiet") {
            return {"/S"};
        }
        if (install_mode == "basicUi") {
            return {};
        }
        return {"/P"};
    case InstallerKind::msi:
        if (install_mode == "quiet") {
            return {"/quiet"};
        }
        if (install_mode == "basicUi") {
            return {"/qb"};
        }
        return {"/passive"};
    case InstallerKind::deb:
        return {};
    }
    return {};
}

} // namespace parvel::updates
