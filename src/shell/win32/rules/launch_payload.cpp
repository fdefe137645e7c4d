#include "shell/win32/rules/launch_payload.hpp"

#include <cstdint>

#include "core/utf8.hpp"

namespace parvel::shell::win32 {
namespace {

constexpr std::string_view magic = "PVL1";

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Reads from the front of `bytes`, which it shortens.
std::optional<std::uint32_t> take_u32(std::string_view& bytes) {
    if (bytes.size() < 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    bytes.remove_prefix(4);
    return value;
}

std::optional<std::string> take_text(std::string_view& bytes) {
    const auto length = take_u32(bytes);
    if (!length || *length > bytes.size()) {
        return std::nullopt;
    }
    std::string text(bytes.substr(0, *length));
    bytes.remove_prefix(*length);
    // The lossy decoder turns each invalid sequence into U+FFFD; a valid text comes back as it
    // went in.
    std::string checked;
    checked.reserve(text.size());
    for (const char32_t point : utf8::decode_lossy(text)) {
        utf8::append(checked, point);
    }
    if (checked != text) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<std::string> encode_launch(const Launch& launch) {
    if (launch.args.size() > max_launch_args) {
        return std::nullopt;
    }
    std::size_t size = magic.size() + 4 + 4 + launch.cwd.size();
    for (const auto& arg : launch.args) {
        size += 4 + arg.size();
    }
    if (size > max_launch_bytes) {
        return std::nullopt;
    }
    std::string out(magic);
    out.reserve(size);
    put_u32(out, static_cast<std::uint32_t>(launch.args.size()));
    for (const auto& arg : launch.args) {
        put_u32(out, static_cast<std::uint32_t>(arg.size()));
        out += arg;
    }
    put_u32(out, static_cast<std::uint32_t>(launch.cwd.size()));
    out += launch.cwd;
    return out;
}

std::optional<Launch> decode_launch(std::string_view bytes) {
    if (bytes.size() > max_launch_bytes || !bytes.starts_with(magic)) {
        return std::nullopt;
    }
    bytes.remove_prefix(magic.size());
    const auto count = take_u32(bytes);
    // Each argument takes at least its four length bytes, so a count the rest cannot hold is
    // refused before anything is reserved for it.
    if (!count || *count > max_launch_args || *count > bytes.size() / 4) {
        return std::nullopt;
    }
    Launch launch;
    launch.args.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto arg = take_text(bytes);
        if (!arg) {
            return std::nullopt;
        }
        launch.args.push_back(std::move(*arg));
    }
    auto cwd = take_text(bytes);
    if (!cwd || !bytes.empty()) {
        return std::nullopt;
    }
    launch.cwd = std::move(*cwd);
    return launch;
}

} // namespace parvel::shell::win32
