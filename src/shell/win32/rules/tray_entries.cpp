#include "shell/win32/rules/tray_entries.hpp"

#include <cstddef>

namespace parvel::shell::win32 {
namespace {

void flatten(const Menu& menu, TrayMenuEntries& out) {
    for (const MenuItem& item : menu) {
        TrayMenuEntry entry;
        switch (item.kind) {
        case MenuItem::Kind::separator:
            entry.kind = TrayMenuEntry::Kind::separator;
            out.entries.push_back(std::move(entry));
            continue;
        case MenuItem::Kind::submenu:
            entry.kind = TrayMenuEntry::Kind::open_submenu;
            entry.text = escape_mnemonics(item.text);
            entry.enabled = item.enabled;
            out.entries.push_back(std::move(entry));
            flatten(item.items, out);
            out.entries.push_back({.kind = TrayMenuEntry::Kind::close_submenu});
            continue;
        case MenuItem::Kind::check:
            entry.checked = item.checked;
            [[fallthrough]];
        case MenuItem::Kind::action:
            if (item.enabled && !item.id.empty()) {
                out.ids.push_back(item.id);
                entry.command = static_cast<std::uint32_t>(out.ids.size());
            }
            break;
        case MenuItem::Kind::standard:
            break;
        }
        entry.text = escape_mnemonics(item.text);
        entry.enabled = item.enabled;
        out.entries.push_back(std::move(entry));
    }
}

bool valid(const Image& image) {
    if (image.width <= 0 || image.height <= 0) {
        return false;
    }
    const auto pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    return image.rgba.size() == pixels * 4;
}

std::uint8_t premultiply(std::uint8_t colour, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((unsigned{colour} * alpha + 127) / 255);
}

} // namespace

std::string escape_mnemonics(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '&') {
            escaped.push_back('&');
        }
        escaped.push_back(c);
    }
    return escaped;
}

std::optional<std::string_view> TrayMenuEntries::item_for(std::uint32_t command) const {
    if (command == 0 || command > ids.size()) {
        return std::nullopt;
    }
    return ids[command - 1];
}

TrayMenuEntries tray_menu_entries(const Menu& menu) {
    TrayMenuEntries out;
    flatten(menu, out);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> premultiplied_bgra(const Image& image) {
    if (!valid(image)) {
        return std::unexpected("the image \"" + image.name + "\" is not " +
                               std::to_string(image.width) + "x" + std::to_string(image.height) +
                               " RGBA pixels");
    }
    std::vector<std::uint8_t> bgra(image.rgba.size());
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        const std::uint8_t alpha = image.rgba[i + 3];
        bgra[i] = premultiply(image.rgba[i + 2], alpha);
        bgra[i + 1] = premultiply(image.rgba[i + 1], alpha);
        bgra[i + 2] = premultiply(image.rgba[i], alpha);
        bgra[i + 3] = alpha;
    }
    return bgra;
}

std::vector<std::uint8_t> icon_mask_bits(const Image& image) {
    if (!valid(image)) {
        return {};
    }
    const auto width = static_cast<std::size_t>(image.width);
    const std::size_t stride = (width + 15) / 16 * 2;
    std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            if (image.rgba[(y * width + x) * 4 + 3] == 0) {
                bits[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
            }
        }
    }
    return bits;
}

} // namespace parvel::shell::win32
