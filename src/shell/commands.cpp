#include "shell/commands.hpp"

namespace parvel::shell {

using bridge::ArgKind;
using bridge::ArgSpec;

void register_commands(bridge::CommandTable& table, Shell& shell) {
    auto command = [](std::string name, std::vector<ArgSpec> args, auto run) {
        return bridge::CommandSpec{.name = std::move(name),
                                   .args = std::move(args),
                                   .handler = bridge::SyncHandler(std::move(run))};
    };
    auto arg = [](std::string name, ArgKind kind) { return ArgSpec::of(std::move(name), kind); };
    table.add(command(
        "plugin:event|listen", {arg("event", ArgKind::string), arg("handler", ArgKind::channel)},
        [&shell](bridge::Call& call) -> bridge::Result {
            return Json(shell.listen(call.args.string("event"), call.args.channel("handler")));
        }));
    table.add(command("plugin:event|unlisten",
                      {arg("event", ArgKind::string), arg("eventId", ArgKind::u32)},
                      [&shell](bridge::Call& call) -> bridge::Result {
                          shell.unlisten(call.args.u32("eventId"));
                          return Json(nullptr);
                      }));
    // The window's commands do nothing before there is a window.
    table.add(
        command("plugin:window|start_dragging", {}, [&shell](bridge::Call&) -> bridge::Result {
            if (Window* window = shell.main_window()) {
                window->start_dragging();
            }
            return Json(nullptr);
        }));
    table.add(command("plugin:window|internal_toggle_maximize", {},
                      [&shell](bridge::Call&) -> bridge::Result {
                          if (Window* window = shell.main_window()) {
                              window->toggle_maximize();
                          }
                          return Json(nullptr);
                      }));
}

} // namespace parvel::shell
