#include "main/test_hooks.hpp"

#include "main/embedded_permissions.hpp"
#include "window/state.hpp"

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
             {"test_echo", "test_sink", "test_source", "test_send", "test_unsaved"}) {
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

const CommandTable& test_command_table() {
    static const CommandTable table = [] {
        CommandTable t = build_command_table(test_permissions());
        t.add({.name = "test_echo",
               .body = BodyKind::raw,
               .sync = [](Invocation& inv) -> bridge::Result { return std::move(inv.bytes); }});
        t.add({.name = "test_sink",
               .body = BodyKind::raw,
               .sync = [](Invocation& inv) -> bridge::Result { return Json(inv.bytes.size()); }});
        t.add({.name = "test_source",
               .args = {bridge::ArgSpec::of("size", bridge::ArgKind::u32)},
               .sync = [](Invocation& inv) -> bridge::Result {
                   auto size = inv.args.u32("size");
                   if (size > max_source_size) {
                       return std::unexpected("size is too large");
                   }
                   return pattern(size);
               }});
        // Raw bytes on a page channel: the message the page then fetches from the shell.
        t.add({.name = "test_send",
               .args = {bridge::ArgSpec::of("events", bridge::ArgKind::channel),
                        bridge::ArgSpec::of("size", bridge::ArgKind::u32)},
               .inject = {Inject::app},
               .sync = [](Invocation& inv) -> bridge::Result {
                   auto size = inv.args.u32("size");
                   if (size > max_source_size) {
                       return std::unexpected("size is too large");
                   }
                   inv.app.shell().send_channel(inv.args.channel("events"), pattern(size));
                   return Json(nullptr);
               }});
        t.add({.name = "test_unsaved",
               .inject = {Inject::unsaved},
               .sync = [](Invocation& inv) -> bridge::Result {
                   return Json(inv.unsaved().unsaved.load());
               }});
        return t;
    }();
    return table;
}

} // namespace parvel
