#include "socket/commands.hpp"

#include <boost/asio/strand.hpp>

#include "app/commands.hpp"
#include "net/policy.hpp"
#include "socket/handshake_rules.hpp"
#include "socket/task.hpp"

namespace parvel {

using bridge::ArgKind;
using bridge::ArgSpec;

void add_socket_commands(CommandTable& table) {
    table.add({.name = "socket_open",
               .args = {ArgSpec::of("id", ArgKind::u32), ArgSpec::of("url", ArgKind::string),
                        ArgSpec::of("protocols", ArgKind::string_array),
                        ArgSpec::of("events", ArgKind::channel)},
               .inject = {Inject::app, Inject::sockets},
               .sync = [](Invocation& inv) -> bridge::Result {
                   App& app = inv.app;
                   auto checked =
                       net::check_api_url(inv.args.string("url"), app.deployment().api_origins);
                   if (!checked) {
                       return std::unexpected(checked.error());
                   }
                   auto protocols = inv.args.json("protocols").get<std::vector<std::string>>();
                   if (auto refused = subprotocols_error(protocols)) {
                       return std::unexpected(*refused);
                   }
                   auto client = app.state<SocketClient>();
                   if (!client) {
                       return std::unexpected("the socket client is not ready");
                   }
                   auto strand = asio::make_strand(app.runtime().context());
                   SocketTask task;
                   task.id = inv.args.u32("id");
                   task.url = std::move(*checked);
                   task.protocols = std::move(protocols);
                   task.events =
                       [&app, channel = inv.args.channel("events")](shell::ChannelMessage message) {
                           app.shell().send_channel(channel, std::move(message));
                       };
                   task.queue = inv.sockets().open(task.id, strand);
                   task.sockets = inv.sockets_;
                   task.client = std::move(client);
                   app.runtime().spawn_on(strand, run_socket(std::move(task)));
                   return Json(nullptr);
               }});
    table.add({.name = "socket_send",
               .args = {ArgSpec::of("id", ArgKind::u32), ArgSpec::of("text", ArgKind::string)},
               .inject = {Inject::sockets},
               .sync = [](Invocation& inv) -> bridge::Result {
                   inv.sockets().send(inv.args.u32("id"),
                                      {SocketCommand::Kind::text, inv.args.string("text"), 0});
                   return Json(nullptr);
               }});
    table.add({.name = "socket_close",
               .args = {ArgSpec::of("id", ArgKind::u32), ArgSpec::of("code", ArgKind::u16),
                        ArgSpec::of("reason", ArgKind::string)},
               .inject = {Inject::sockets},
               .sync = [](Invocation& inv) -> bridge::Result {
                   inv.sockets().send(inv.args.u32("id"),
                                      {SocketCommand::Kind::close, inv.args.string("reason"),
                                       inv.args.u16("code")});
                   return Json(nullptr);
               }});
}

} // namespace parvel
