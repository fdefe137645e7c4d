#include "links/commands.hpp"

namespace parvel::links {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Call;
using bridge::Result;

void register_commands(bridge::CommandTable& table, const External& external) {
    table.add({.name = "open_external",
               .args = {ArgSpec::of("url", ArgKind::string)},
               .handler = bridge::SyncHandler([external](Call& call) -> Result {
                   auto u = url::parse(call.args.string("url"));
                   if (!u) {
                       return std::unexpected(u.error());
                   }
                   if (auto opened = open_external(external, *u); !opened) {
                       return std::unexpected(opened.error());
                   }
                   return bridge::done();
               })});
    Arrivals& arrivals = external.router.arrivals;
    table.add({.name = "take_links", .handler = bridge::SyncHandler([&arrivals](Call&) {
                                         return Result(Json(arrivals.take_links()));
                                     })});
    table.add({.name = "take_opened", .handler = bridge::SyncHandler([&arrivals](Call&) {
                                          return Result(Json(arrivals.take_opened()));
                                      })});
}

} // namespace parvel::links
