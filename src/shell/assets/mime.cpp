/*
 * Picks a file's Content-Type from its extension and answers whether the file is a script, both
 * through the same extension lookup and without regard to ASCII case.
 */
#include "shell/assets/mime.hpp"

#include <array>
#include <utility>

#include "core/ascii.hpp"

namespace parvel::shell {
namespace {

// Cutting at the last slash first keeps a dot in a directory name from counting: "/v1.2/readme"
// has no extension. A leading dot does not count either, so "/.html" has none, while "a.min.js"
// gives "js".
std::string_view extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view{} : name.substr(dot + 1);
}

// The size must match the rows: with fewer rows, the spare pairs would be empty and match a path
// without an extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"wasm", "application/wasm"},
}};

} // namespace

std::string_view mime_type_for(std::string_view path) {
    auto ext = extension_of(path);
    for (const auto& [e, type] : types) {
        if (ascii::iequals(ext, e)) {
            return type;
        }
    }
    return "application/octet-stream";
}

bool is_script_file(std::string_view path) {
    auto ext = extension_of(path);
    return ascii::iequals(ext, "js") || ascii::iequals(ext, "mjs");
}

} // namespace parvel::shell
