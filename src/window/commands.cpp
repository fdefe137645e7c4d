#include "window/commands.hpp"

#include "settings/settings.hpp"
#include "window/desktop_state.hpp"
#include "window/zoom.hpp"

namespace parvel::window {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Call;
using bridge::done;
using bridge::Result;

void register_commands(bridge::CommandTable& table, const Context& c, Autostart& autostart) {
    table.add({.name = "set_unsaved",
               .args = {ArgSpec::of("on", ArgKind::boolean)},
               .handler = bridge::SyncHandler([c](Call& call) {
                   c.unsaved.unsaved = call.args.boolean("on");
                   return done();
               })});
    table.add(
        {.name = "desktop_state", .handler = bridge::SyncHandler([c, &autostart](Call&) -> Result {
                                      return desktop_state(c, autostart);
                                  })});
    table.add({.name = "set_autostart",
               .args = {ArgSpec::of("on", ArgKind::boolean)},
               .handler = bridge::SyncHandler([&autostart](Call& call) -> Result {
                   if (auto set = autostart.set(call.args.boolean("on")); !set) {
                       return std::unexpected(set.error());
                   }
                   return done();
               })});
    table.add({.name = "set_do_not_disturb",
               .args = {ArgSpec::of("on", ArgKind::boolean)},
               .handler = bridge::SyncHandler([c](Call& call) {
                   set_do_not_disturb(c, call.args.boolean("on"));
                   return done();
               })});
    table.add({.name = "set_language",
               .args = {ArgSpec::choice("language", {"ru", "en"})},
               .handler = bridge::SyncHandler([c](Call& call) -> Result {
                   auto language = *parse_language(call.args.string("language"));
                   if (language == c.settings.language()) {
                       return done();
                   }
                   c.settings.set_language(language);
                   // The native menus are built from the stored language; none exist yet.
                   return done();
               })});
    table.add({.name = "zoom",
               .args = {ArgSpec::of("step", ArgKind::i64)},
               .handler = bridge::SyncHandler([c](Call& call) {
                   apply_zoom_step(c, call.args.i64("step"));
                   return done();
               })});
}

} // namespace parvel::window
