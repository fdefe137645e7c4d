#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The web client's files, compressed into the program at build time.
namespace parvel::shell {

struct Asset {
    std::string_view path;                  // absolute, e.g. "/index.html"
    std::span<const std::uint8_t> deflated; // zlib stream of the content
    std::size_t size = 0;                   // the content's size
};

// Generated at build time from web/ (and, in benchmark builds, the benchmark pages).
std::span<const Asset> web_assets();
// One "sha256-<base64>" source per script file of the web client, in path order.
std::span<const std::string_view> web_script_hashes();

// The asset path a request path names: percent-decoded, "/" means "/index.html". Nothing for
// paths that try to leave the root or carry a NUL.
std::optional<std::string> asset_path_of(std::string_view request_path);

// Binary search in a table sorted by path.
const Asset* find_asset(std::span<const Asset> table, std::string_view path);

std::expected<std::vector<std::uint8_t>, std::string> inflate_asset(const Asset& asset);

} // namespace parvel::shell
