/*
 * Turns the state of a tray icon into D-Bus values and bus calls into clicks, keeping no state
 * itself. A property read goes through item_property, which builds a new GVariant from the
 * ItemState it is given; icon pixels pass through icon_pixmap and argb_bytes on the way. A method
 * call goes through item_call. The XML declares the names that both functions match on, so the
 * three have to change together.
 */
#include "shell/gtk/status_notifier.hpp"

namespace parvel::shell::gtk {

// The type declared for a property must match the GVariant that item_property builds for that
// name, as with a(iiay) for IconPixmap.
const char* const status_notifier_item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// Pid 4242 and n 1 give org.kde.StatusNotifierItem-4242-1; a second item in the same process needs
// another n.
std::string item_bus_name(long pid, int n) {
    return std::string(item_interface) + "-" + std::to_string(pid) + "-" + std::to_string(n);
}

std::vector<std::uint8_t> argb_bytes(const Image& image) {
    std::vector<std::uint8_t> out;
    out.reserve(image.rgba.size());
    // Alpha moves from the end of a pixel to its front: 10, 20, 30, 255 becomes 255, 10, 20, 30.
    // The i + 3 bound leaves out an incomplete last pixel, so 6 input bytes yield 4.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        out.push_back(image.rgba[i + 3]);
        out.push_back(image.rgba[i]);
        out.push_back(image.rgba[i + 1]);
        out.push_back(image.rgba[i + 2]);
    }
    return out;
}

GVariant* icon_pixmap(const Image& image) {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // The signs are tested first because a negative size would become huge in the cast. A 2 by 2
    // image must bring exactly 2 * 2 * 4 = 16 bytes; with any other length the array stays empty,
    // so size and data cannot disagree.
    bool whole = image.width > 0 && image.height > 0 &&
                 image.rgba.size() == static_cast<std::size_t>(image.width) *
                                          static_cast<std::size_t>(image.height) * 4;
    if (whole) {
        auto argb = argb_bytes(image);
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        // The fixed array has copied the bytes, so argb may go out of scope; the @ takes the
        // finished ay value as it is.
        g_variant_builder_add(&pixmaps, "(ii@ay)", image.width, image.height, bytes);
    }
    return g_variant_builder_end(&pixmaps);
}

GVariant* item_property(const ItemState& state, std::string_view name) {
    auto text = [](std::string_view s) { return g_variant_new_string(std::string(s).c_str()); };
    auto no_pixmap = [] { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); };
    if (name == "Category") {
        return text("ApplicationStatus");
    }
    if (name == "Id") {
        return text(state.id);
    }
    if (name == "Title") {
        return text(state.title);
    }
    if (name == "Status") {
        return text("Active");
    }
    if (name == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (name == "IconPixmap") {
        return icon_pixmap(state.icon);
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
        return no_pixmap();
    }
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName" || name == "IconThemePath") {
        return text("");
    }
    if (name == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmap(), state.tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") {
        // The left button activates the application; the menu opens on the right one.
        return g_variant_new_boolean(FALSE);
    }
    if (name == "Menu") {
        return g_variant_new_object_path(std::string(item_menu_path).c_str());
    }
    return nullptr;
}

// Clicks are given as released because the interface reports a completed action, with no separate
// press. An unknown name yields the default ItemCall with known false, while Scroll is known but
// has no click.
ItemCall item_call(std::string_view method) {
    auto released = [](MouseButton button) { return TrayClick{button, ButtonState::released}; };
    if (method == "Activate") {
        return {true, released(MouseButton::left)};
    }
    if (method == "SecondaryActivate") {
        return {true, released(MouseButton::middle)};
    }
    if (method == "ContextMenu") {
        return {true, released(MouseButton::right)};
    }
    if (method == "Scroll") {
        return {true, std::nullopt};
    }
    return {};
}

} // namespace parvel::shell::gtk
