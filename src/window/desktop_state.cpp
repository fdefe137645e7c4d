/*
 * Collects what the web client is told about the desktop, and changes do-not-disturb in its three
 * places: the settings, the tray's check mark and an event. The setting is stored first, so a tray
 * that is absent or refuses the mark does not lose it.
 */
#include "window/desktop_state.hpp"

#include <parvel/build_config.hpp>

#include "core/utf8.hpp"
#include "settings/settings.hpp"

namespace parvel::window {

std::string normalize_device_name(std::string_view raw) {
    auto points = utf8::decode_lossy(raw);
    std::size_t begin = 0;
    std::size_t end = points.size();
    while (begin < end && utf8::is_white_space(points[begin])) {
        ++begin;
    }
    while (end > begin && utf8::is_white_space(points[end - 1])) {
        --end;
    }
    // Cut after trimming, so leading spaces do not use up the limit: 3 spaces and 70 letters give
    // begin 3 and end 67, which is 64 letters.
    end = std::min(end, begin + 64);
    std::string name;
    for (std::size_t i = begin; i < end; ++i) {
        utf8::append(name, points[i]);
    }
    return name.empty() ? "Desktop" : name;
}

void set_do_not_disturb(const Context& c, bool on) {
    c.settings.set_do_not_disturb(on);
    if (auto* tray = c.shell.tray(); tray && c.tray_menu.quiet) {
        (void)tray->set_checked(*c.tray_menu.quiet, on); // the stored value is what counts
    }
    shell::emit_desktop(c.shell, "doNotDisturb", on);
}

Json desktop_state(const Context& c, const Autostart& autostart) {
    Json state = Json::object();
    state["visible"] = c.shown.visible;
    state["fullscreen"] = c.shown.fullscreen;
    state["doNotDisturb"] = c.settings.do_not_disturb();
    // A failed query is reported as off instead of failing the whole record.
    state["autostart"] = autostart.enabled().value_or(false);
    state["updates"] = c.updates;
    state["zoom"] = c.settings.zoom();
    state["version"] = build::version;
    state["deviceName"] = normalize_device_name(system_host_name());
    return state;
}

} // namespace parvel::window
