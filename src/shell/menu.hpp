#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/status.hpp"

// What the shell shows besides the window: menus, the tray icon and images, as plain data.
namespace parvel::shell {

// Items the shell carries out by itself, on the window and its web view.
enum class StandardItem {
    close_window,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    minimize,
    maximize,
};

struct MenuItem {
    enum class Kind { action, check, standard, separator, submenu };

    Kind kind = Kind::action;
    // The id a menu event carries (action and check items).
    std::string id;
    // The label (all but separators).
    std::string text;
    // "CmdOrCtrl+R" and the like; empty for none (action items).
    std::string accelerator;
    bool enabled = true;
    bool checked = false;
    StandardItem standard = StandardItem::close_window;
    std::vector<MenuItem> items;

    [[nodiscard]] static MenuItem action(std::string id, std::string_view text,
                                         std::string accelerator = {});
    [[nodiscard]] static MenuItem check(std::string id, std::string_view text, bool checked);
    [[nodiscard]] static MenuItem of(StandardItem standard, std::string_view text);
    [[nodiscard]] static MenuItem separator();
    [[nodiscard]] static MenuItem submenu(std::string_view text, std::vector<MenuItem> items);
};

using Menu = std::vector<MenuItem>;

// The name a standard item goes by ("close_window", "select_all", ...).
[[nodiscard]] std::string_view standard_item_name(StandardItem item);

// A menu as JSON: one object per item with its kind and the members that kind uses. For logs,
// the headless shell and tests.
[[nodiscard]] Json menu_json(const Menu& menu);

// A straight-alpha RGBA image, rows top to bottom.
struct Image {
    // What it shows ("mark", "mark-dot", "overlay-9+"): for logs and tests, never for display.
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { pressed, released };

struct TrayClick {
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::released;
};

struct TrayOptions {
    std::string id;
    Image icon;
    std::string tooltip;
    Menu menu;
};

// The tray icon. Main thread only.
class Tray {
public:
    virtual ~Tray() = default;
    [[nodiscard]] virtual Status set_icon(const Image& icon) = 0;
    [[nodiscard]] virtual Status set_menu(const Menu& menu) = 0;
    // Sets the check mark of the check item `id` of the current menu.
    [[nodiscard]] virtual Status set_checked(std::string_view id, bool checked) = 0;
    // Whether a tray host shows the icon now. Without one the icon cannot bring the window
    // back, so the application keeps the window reachable another way.
    [[nodiscard]] virtual bool shown() const = 0;
};

// The window's taskbar badge: the count, and the image that shows it where the taskbar takes
// an overlay image instead of a number.
struct Badge {
    std::int64_t count = 0;
    Image overlay;
};

} // namespace parvel::shell
