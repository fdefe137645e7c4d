#include "main/test_hooks.hpp"

#include <algorithm>

#include "main/embedded_permissions.hpp"

namespace parvel {
namespace {

constexpr std::uint32_t max_source_size = 64u << 20;

// Bytes the page can check without a copy: byte i is i mod 251.
bridge::Bytes pattern(std::uint32_t size) {
    bridge::Bytes bytes(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    return bytes;
}

const bridge::PermissionSet& test_permissions() {
    static const bridge::PermissionSet set = [] {
        auto manifest = Json::parse(config::permission_manifest);
        auto capability = Json::parse(config::capability);
        for (const char* command :
             {"test_echo", "test_sink", "test_source", "test_send", "test_unsaved", "test_menu_bar",
              "test_menu_activate", "test_inspector"}) {
            std::string id = std::string("allow-") + command;
            std::replace(id.begin(), id.end(), '_', '-');
            manifest["permissions"].push_back(
                {{"identifier", id}, {"commands", {{"allow", {command}}}}});
            capability["permissions"].push_back(id);
        }
        auto resolved = bridge::PermissionSet::resolve(manifest.dump(), capability.dump());
        if (!resolved) {
            throw std::logic_error(resolved.error());
        }
        return std::move(*resolved);
    }();
    return set;
}

} // namespace

void add_test_commands(RunOptions& options, TestMenus menus) {
    options.permissions = &test_permissions();
    options.extra_commands = [menus = std::move(menus)](bridge::CommandTable& t,
                                                        const window::Context& window) {
        t.add({.name = "test_echo",
               .body = bridge::BodyKind::raw,
               .handler = bridge::SyncHandler(
                   [](bridge::Call& call) -> bridge::Result { return std::move(call.bytes); })});
        t.add({.name = "test_sink",
               .body = bridge::BodyKind::raw,
               .handler = bridge::SyncHandler(
                   [](bridge::Call& call) -> bridge::Result { return Json(call.bytes.size()); })});
        t.add({.name = "test_source",
               .args = {bridge::ArgSpec::of("size", bridge::ArgKind::u32)},
               .handler = bridge::SyncHandler([](bridge::Call& call) -> bridge::Result {
                   auto size = call.args.u32("size");
                   if (size > max_source_size) {
                       return std::unexpected("size is too large");
                   }
                   return pattern(size);
               })});
        // Raw bytes on a page channel: the message the page then fetches from the shell.
        t.add({.name = "test_send",
               .args = {bridge::ArgSpec::of("events", bridge::ArgKind::channel),
                        bridge::ArgSpec::of("size", bridge::ArgKind::u32)},
               .handler = bridge::SyncHandler([&shell = window.shell](bridge::Call& call) {
                   auto size = call.args.u32("size");
                   if (size > max_source_size) {
                       return bridge::Result(std::unexpected("size is too large"));
                   }
                   shell.send_channel(call.args.channel("events"), pattern(size));
                   return bridge::done();
               })});
        t.add({.name = "test_unsaved",
               .handler = bridge::SyncHandler([&unsaved = window.unsaved](bridge::Call&) {
                   return bridge::Result(Json(unsaved.unsaved));
               })});
        t.add({.name = "test_menu_bar",
               .handler = bridge::SyncHandler([describe = menus.describe](bridge::Call&) {
                   return bridge::Result(describe());
               })});
        t.add({.name = "test_menu_activate",
               .args = {bridge::ArgSpec::of("id", bridge::ArgKind::string)},
               .handler = bridge::SyncHandler([activate = menus.activate](bridge::Call& call) {
                   return bridge::Result(Json(activate(call.args.string("id"))));
               })});
        t.add({.name = "test_inspector",
               .handler = bridge::SyncHandler([open = menus.inspector_open](bridge::Call&) {
                   return bridge::Result(Json(open()));
               })});
    };
}

} // namespace parvel
