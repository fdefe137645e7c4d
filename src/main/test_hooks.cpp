#include "main/test_hooks.hpp"

#include "main/embedded_permissions.hpp"
#include "window/state.hpp"

namespace parvel {
namespace {

constexpr std::uint32_t max_source_size = 64u << 20;

const bridge::PermissionSet& test_permissions() {
    static const bridge::PermissionSet set = [] {
        auto manifest = Json::parse(config::permission_manifest);
        auto capability = Json::parse(config::capability);
        for (const char* command : {"test_echo", "test_sink", "test_source", "test_unsaved"}) {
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
                   bridge::Bytes bytes(size);
                   for (std::uint32_t i = 0; i < size; ++i) {
                       bytes[i] = static_cast<std::uint8_t>(i % 251);
                   }
                   return bytes;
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
