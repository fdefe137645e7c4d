#include "window/commands.hpp"

#include "menu/menus.hpp"
#include "runtime/blocking.hpp"
#include "settings/settings.hpp"
#include "shell/answer.hpp"
#include "window/badge_images.hpp"
#include "window/desktop_state.hpp"
#include "window/zoom.hpp"

namespace parvel::window {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Call;
using bridge::done;
using bridge::Result;

namespace asio = boost::asio;

namespace {

// Runs on the main thread: the clipboard may answer later, without blocking the loop.
asio::awaitable<Result> read_clipboard(shell::Shell& shell) {
    using Text = std::expected<std::string, std::string>;
    Text text = co_await shell::ask<Text>(
        std::unexpected("the clipboard did not answer"),
        [&shell](shell::Reply<Text> reply) { shell.read_clipboard(std::move(reply)); });
    if (!text) {
        co_return std::unexpected(text.error());
    }
    co_return Json(std::move(*text));
}

} // namespace

Status set_badge(const Context& c, std::int64_t count) {
    auto* window = c.shell.main_window();
    if (!window) {
        return {};
    }
    if (auto* tray = c.shell.tray()) {
        (void)tray->set_icon(tray_image(count > 0)); // the taskbar count still shows it
    }
    std::optional<shell::Badge> badge;
    if (count > 0) {
        badge = shell::Badge{count, overlay_image(count)};
    }
    return window->set_badge(badge);
}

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
                   // The language stays stored even when the menus cannot follow it.
                   if (auto rebuilt = menu::rebuild_menus(c.shell, c.settings, c.tray_menu,
                                                          c.updates, c.inspector);
                       !rebuilt) {
                       return std::unexpected(rebuilt.error());
                   }
                   return done();
               })});
    table.add({.name = "set_badge",
               .args = {ArgSpec::of("count", ArgKind::i64)},
               .handler = bridge::SyncHandler([c](Call& call) -> Result {
                   if (auto shown = set_badge(c, call.args.i64("count")); !shown) {
                       return std::unexpected(shown.error());
                   }
                   return done();
               })});
    table.add({.name = "clipboard_read", .handler = bridge::AsyncHandler([&shell = c.shell](Call) {
                                             return on_main(shell, read_clipboard(shell));
                                         })});
    table.add({.name = "clipboard_write",
               .args = {ArgSpec::of("text", ArgKind::string)},
               .handler = bridge::SyncHandler([c](Call& call) -> Result {
                   if (auto written = c.shell.write_clipboard(call.args.string("text")); !written) {
                       return std::unexpected(written.error());
                   }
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
