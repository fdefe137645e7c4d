#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.hpp"

// The tray icon's pieces that the Windows notification area needs in its own shapes, without any
// Windows header: the tray menu as the flat list a popup menu is built from, and the icon's
// pixels as a 32-bit DIB and its mask take them.
namespace parvel::shell::win32 {

// One call that builds the popup menu, in order. A submenu is opened by `open_submenu` (its
// label and state) and closed by `close_submenu`; the items between belong to it.
struct TrayMenuEntry {
    enum class Kind { item, separator, open_submenu, close_submenu };

    Kind kind = Kind::item;
    // What the menu answers when the item is chosen; 0 for an item that does nothing here
    // (standard items, items without an id) and for the other kinds.
    std::uint32_t command = 0;
    // The label with every '&' doubled, so that none is taken for a mnemonic marker.
    std::string text;
    bool enabled = true;
    bool checked = false;
};

struct TrayMenuEntries {
    std::vector<TrayMenuEntry> entries;
    // The item id of each command: command n is ids[n - 1].
    std::vector<std::string> ids;

    // The id of the item a command stands for; nothing for 0 (the menu was dismissed) and for
    // commands the menu does not have.
    [[nodiscard]] std::optional<std::string_view> item_for(std::uint32_t command) const;
};

// Commands are numbered from 1 in menu order. Only enabled action and check items with an id
// get one, the same items a click on the Linux tray's menu reports.
[[nodiscard]] TrayMenuEntries tray_menu_entries(const Menu& menu);

// A label as a Windows menu shows it, as itself: every '&' doubled, so that none is taken for a
// mnemonic marker (the tray's entries and the menu bar's).
[[nodiscard]] std::string escape_mnemonics(std::string_view text);

// The image's pixels as a 32-bit top-down DIB holds them: B, G, R, A bytes a pixel, each colour
// premultiplied by its alpha (rounded to nearest). An image whose data is not width x height x 4
// bytes, or whose width or height is not positive, is refused.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
premultiplied_bgra(const Image& image);

// The icon's AND mask, top-down, one bit a pixel from the most significant bit, rows padded to
// a multiple of 16 bits as monochrome bitmaps want them: a set bit where the pixel is fully
// clear. The image must be valid (see premultiplied_bgra).
[[nodiscard]] std::vector<std::uint8_t> icon_mask_bits(const Image& image);

} // namespace parvel::shell::win32
