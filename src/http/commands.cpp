#include "http/commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/commands.hpp"
#include "http/net.hpp"
#include "http/operations.hpp"
#include "settings/settings.hpp"

namespace parvel::http {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Result;

namespace {

// Each call runs on a strand of its own, so the parts of one call that race each other (a wait
// against the cancel signal) never run at the same time on two workers.
asio::awaitable<Result> on_strand(Invocation& inv, asio::awaitable<Result> body) {
    co_return co_await asio::co_spawn(asio::make_strand(inv.app.runtime().executor()),
                                      std::move(body), asio::use_awaitable);
}

// The state objects travel as shared pointers so they outlive the call.
asio::awaitable<Result> request(std::shared_ptr<Net> net, std::shared_ptr<Exchanges> exchanges,
                                Deployment deployment, std::string language, Outgoing r) {
    RequestContext context{net->exchange_client(), *exchanges, deployment.api_origins,
                           deployment.web_origin, language};
    auto head = co_await http_request(context, std::move(r));
    if (!head) {
        co_return std::unexpected(head.error());
    }
    co_return bridge::Reply(std::move(*head));
}

asio::awaitable<Result> write(std::shared_ptr<Exchanges> exchanges, std::uint32_t id, Bytes bytes) {
    bool more = co_await http_write(*exchanges, id, std::move(bytes));
    co_return Json(more);
}

asio::awaitable<Result> read(std::shared_ptr<Exchanges> exchanges, std::uint32_t id) {
    auto bytes = co_await http_read(*exchanges, id);
    if (!bytes) {
        co_return std::unexpected(bytes.error());
    }
    co_return bridge::Reply(std::move(*bytes));
}

ArgSpec id_arg() {
    return ArgSpec::of("id", ArgKind::u32);
}

ArgSpec request_arg() {
    return ArgSpec::compound(
        "request",
        {ArgSpec::of("id", ArgKind::u32), ArgSpec::of("url", ArgKind::string),
         ArgSpec::of("method", ArgKind::string), ArgSpec::of("headers", ArgKind::string_pairs),
         ArgSpec::compound("body", {ArgSpec::choice("kind", {"none", "text", "stream"}),
                                    ArgSpec::of("text", ArgKind::string).as_optional(),
                                    ArgSpec::of("length", ArgKind::any).as_optional()})});
}

} // namespace

void register_http_commands(CommandTable& table) {
    table.add({.name = "http_request",
               .mode = Mode::async,
               .args = {request_arg()},
               .inject = {Inject::app, Inject::exchanges, Inject::settings},
               .async = [](Invocation inv) -> asio::awaitable<Result> {
                   const Json& given = inv.args.json("request");
                   auto outgoing = parse_outgoing(given);
                   if (!outgoing) {
                       // Refused before it could take its body: a write waiting for room in
                       // the upload channel would otherwise wait for a reader that never comes.
                       drop_upload_source(inv.exchanges(), given.at("id").get<std::uint32_t>());
                       co_return std::unexpected(outgoing.error());
                   }
                   auto net = inv.app.state<Net>();
                   if (!net) {
                       co_return std::unexpected(std::string("the HTTP client is not ready"));
                   }
                   std::string language = inv.settings().language() == Language::ru ? "ru" : "en";
                   co_return co_await on_strand(inv,
                                                request(net, inv.exchanges_, inv.app.deployment(),
                                                        language, std::move(*outgoing)));
               }});
    table.add({.name = "http_open",
               .args = {id_arg()},
               .inject = {Inject::exchanges},
               .sync = [](Invocation& inv) -> Result {
                   http_open(inv.exchanges(), inv.args.u32("id"));
                   return Json(nullptr);
               }});
    table.add({.name = "http_write",
               .mode = Mode::async,
               .body = BodyKind::raw,
               .inject = {Inject::exchanges},
               .async = [](Invocation inv) -> asio::awaitable<Result> {
                   co_return co_await on_strand(
                       inv, write(inv.exchanges_, inv.target, std::move(inv.bytes)));
               }});
    table.add({.name = "http_read",
               .mode = Mode::async,
               .args = {id_arg()},
               .inject = {Inject::exchanges},
               .async = [](Invocation inv) -> asio::awaitable<Result> {
                   co_return co_await on_strand(inv, read(inv.exchanges_, inv.args.u32("id")));
               }});
    table.add({.name = "http_abort",
               .args = {id_arg()},
               .inject = {Inject::exchanges},
               .sync = [](Invocation& inv) -> Result {
                   http_abort(inv.exchanges(), inv.args.u32("id"));
                   return Json(nullptr);
               }});
}

} // namespace parvel::http
