#include "links/commands.hpp"

namespace parvel::links {

void register_commands(bridge::CommandTable& table, Arrivals& arrivals) {
    table.add({.name = "take_links", .handler = bridge::SyncHandler([&arrivals](bridge::Call&) {
                                         return bridge::Result(Json(arrivals.take_links()));
                                     })});
    table.add({.name = "take_opened", .handler = bridge::SyncHandler([&arrivals](bridge::Call&) {
                                          return bridge::Result(Json(arrivals.take_opened()));
                                      })});
}

} // namespace parvel::links
