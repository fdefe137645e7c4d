#include "window/desktop_state.hpp"

#include <parvel/build_config.hpp>

#include "app/handle.hpp"
#include "core/utf8.hpp"
#include "settings/settings.hpp"
#include "window/state.hpp"

namespace parvel {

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
    end = std::min(end, begin + 64);
    std::string name;
    for (std::size_t i = begin; i < end; ++i) {
        utf8::append(name, points[i]);
    }
    return name.empty() ? "Desktop" : name;
}

void set_do_not_disturb(App& app, bool on) {
    if (auto settings = app.state<Settings>()) {
        settings->set_do_not_disturb(on);
    }
    app.emit_desktop("doNotDisturb", on);
}

Json desktop_state(App& app) {
    auto shown = app.state<Shown>();
    auto settings = app.state<Settings>();
    Json state = Json::object();
    state["visible"] = shown ? shown->visible.load() : false;
    state["fullscreen"] = shown ? shown->fullscreen.load() : false;
    state["doNotDisturb"] = settings ? settings->do_not_disturb() : false;
    // No start-at-login entry can be registered yet, and no update service is configured.
    state["autostart"] = false;
    state["updates"] = false;
    state["zoom"] = settings ? settings->zoom() : 1.0;
    state["version"] = build::version;
    state["deviceName"] = normalize_device_name(system_host_name());
    return state;
}

} // namespace parvel
