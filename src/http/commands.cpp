#include "http/commands.hpp"

#include "http/net.hpp"
#include "http/operations.hpp"
#include "settings/settings.hpp"

namespace parvel::http {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Call;
using bridge::Result;

namespace {

// The state objects travel as shared pointers so they outlive the call.
asio::awaitable<Result> request(Deps deps, std::string language, Outgoing r) {
    // deps and language are by-value parameters kept in the coroutine frame, so what the context
    // is built from lasts until http_request has finished.
    RequestContext context{deps.net->exchange_client(), *deps.exchanges, deps.api_origins,
                           deps.web_origin, language};
    auto head = co_await http_request(context, std::move(r));
    if (!head) {
        co_return std::unexpected(head.error());
    }
    co_return bridge::Reply(std::move(*head));
}

// There is no error branch here: the bool from http_write goes back as a JSON true or false.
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

// Text and length are optional whatever the kind, so this spec accepts a body of kind "text" with
// no text, and it leaves the type of length open.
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

void register_commands(bridge::CommandTable& table, const Deps& deps) {
    // A request and a read wait on the client's transfers: run on its thread, they are woken
    // there without the hand-offs to a worker and back that a small exchange would pay twice.
    auto on_client = deps.net->exchange_client().executor();
    table.add({.name = "http_request",
               .args = {request_arg()},
               .handler = bridge::AsyncHandler([deps](Call call) -> asio::awaitable<Result> {
                   const Json& given = call.args.json("request");
                   auto outgoing = parse_outgoing(given);
                   if (!outgoing) {
                       // Refused before it could take its body: a write waiting for room in
                       // the upload channel would otherwise wait for a reader that never comes.
                       drop_upload_source(*deps.exchanges, given.at("id").get<std::uint32_t>());
                       co_return std::unexpected(outgoing.error());
                   }
                   std::string language = deps.settings->language() == Language::ru ? "ru" : "en";
                   // The table runs each call on a strand of its own, which the races of one
                   // exchange (a wait against its cancel signal) need.
                   co_return co_await request(deps, language, std::move(*outgoing));
               }),
               .executor = on_client});
    table.add({.name = "http_open",
               .args = {id_arg()},
               .handler = bridge::SyncHandler([exchanges = deps.exchanges](Call& call) -> Result {
                   http_open(*exchanges, call.args.u32("id"));
                   return bridge::done();
               })});
    table.add({.name = "http_write",
               .body = bridge::BodyKind::raw,
               .handler = bridge::AsyncHandler([deps](Call call) -> asio::awaitable<Result> {
                   co_return co_await write(deps.exchanges, call.target, std::move(call.bytes));
               })});
    table.add({.name = "http_read",
               .args = {id_arg()},
               .handler = bridge::AsyncHandler([deps](Call call) -> asio::awaitable<Result> {
                   co_return co_await read(deps.exchanges, call.args.u32("id"));
               }),
               .ready = [exchanges = deps.exchanges](Call& call) -> std::optional<Result> {
                   auto bytes = http_read_ready(*exchanges, call.args.u32("id"));
                   if (!bytes) {
                       return std::nullopt;
                   }
                   if (!*bytes) {
                       return std::unexpected(bytes->error());
                   }
                   return bridge::Reply(std::move(**bytes));
               },
               .executor = on_client});
    table.add({.name = "http_abort",
               .args = {id_arg()},
               .handler = bridge::SyncHandler([exchanges = deps.exchanges](Call& call) -> Result {
                   http_abort(*exchanges, call.args.u32("id"));
                   return bridge::done();
               })});
}

} // namespace parvel::http
