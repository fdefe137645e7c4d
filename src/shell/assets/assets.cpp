#include "shell/assets/assets.hpp"

#include <algorithm>
#include <zlib.h>

#include "core/ascii.hpp"

namespace parvel::shell {
namespace {} // namespace

std::optional<std::string> asset_path_of(std::string_view request_path) {
    if (request_path.empty() || request_path.front() != '/') {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < request_path.size(); ++i) {
        char c = request_path[i];
        if (c == '%') {
            int hi = i + 2 < request_path.size() ? ascii::hex_value(request_path[i + 1]) : -1;
            int lo = hi >= 0 ? ascii::hex_value(request_path[i + 2]) : -1;
            if (lo < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '\0' || c == '\\') {
            return std::nullopt;
        }
        out += c;
    }
    // Segments are checked after decoding, so "%2e%2e" cannot climb either.
    std::size_t start = 1;
    while (start <= out.size()) {
        auto end = out.find('/', start);
        if (end == std::string::npos) {
            end = out.size();
        }
        auto segment = std::string_view(out).substr(start, end - start);
        if (segment == "." || segment == ".." || (segment.empty() && end != out.size())) {
            return std::nullopt;
        }
        start = end + 1;
    }
    if (out.back() == '/') {
        out += "index.html";
    }
    return out;
}

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
    auto it = std::ranges::lower_bound(table, path, {}, &Asset::path);
    return it != table.end() && it->path == path ? &*it : nullptr;
}

std::expected<std::vector<std::uint8_t>, std::string> inflate_asset(const Asset& asset) {
    std::vector<std::uint8_t> out(asset.size);
    uLongf length = static_cast<uLongf>(out.size());
    int rc = ::uncompress(out.data(), &length, asset.deflated.data(),
                          static_cast<uLong>(asset.deflated.size()));
    if (rc != Z_OK || length != out.size()) {
        return std::unexpected("damaged asset " + std::string(asset.path));
    }
    return out;
}

} // namespace parvel::shell
