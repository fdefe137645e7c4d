#include "shell/commands.hpp"

namespace parvel::shell {

using bridge::ArgKind;
using bridge::ArgSpec;

void register_commands(bridge::CommandTable& table, Shell& shell) {
    auto forward = [&shell](std::string name, std::vector<ArgSpec> args) {
        return bridge::CommandSpec{
            .name = name,
            .args = std::move(args),
            .handler = bridge::SyncHandler([&shell, name](bridge::Call& call) -> bridge::Result {
                Json given = Json::object();
                for (const auto* n : {"event", "handler", "eventId"}) {
                    if (call.args.has(n)) {
                        given[n] = call.args.json(n);
                    }
                }
                return shell.shell_command(name, given);
            })};
    };
    auto arg = [](std::string name, ArgKind kind) { return ArgSpec::of(std::move(name), kind); };
    table.add(forward("plugin:event|listen",
                      {arg("event", ArgKind::string), arg("handler", ArgKind::channel)}));
    table.add(forward("plugin:event|unlisten",
                      {arg("event", ArgKind::string), arg("eventId", ArgKind::u32)}));
    table.add(forward("plugin:window|start_dragging", {}));
    table.add(forward("plugin:window|internal_toggle_maximize", {}));
}

} // namespace parvel::shell
