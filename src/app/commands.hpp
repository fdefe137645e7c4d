#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/handle.hpp"
#include "bridge/args.hpp"
#include "bridge/permissions.hpp"
#include "bridge/reply.hpp"

namespace parvel {

class Settings;
class Arrivals;
namespace http {
class Exchanges;
}
class Sockets;
struct Shown;
struct Unsaved;

// The state objects a command declares it receives besides the client's arguments.
enum class Inject { app, window, exchanges, sockets, arrivals, settings, shown, unsaved };

// One call as a handler sees it. Only the declared state is filled in; asking for anything
// else is a programming error.
struct Invocation {
    App& app;
    shell::Window* window = nullptr;
    bridge::Args args;
    // Raw-body commands: the target id from "x-id" and the chunk of bytes.
    std::uint32_t target = 0;
    bridge::Bytes bytes;

    http::Exchanges& exchanges() const { return need(exchanges_); }
    Sockets& sockets() const { return need(sockets_); }
    Settings& settings() const { return need(settings_); }
    Arrivals& arrivals() const { return need(arrivals_); }
    Shown& shown() const { return need(shown_); }
    Unsaved& unsaved() const { return need(unsaved_); }

    std::shared_ptr<http::Exchanges> exchanges_;
    std::shared_ptr<Sockets> sockets_;
    std::shared_ptr<Settings> settings_;
    std::shared_ptr<Arrivals> arrivals_;
    std::shared_ptr<Shown> shown_;
    std::shared_ptr<Unsaved> unsaved_;

private:
    template <class T> static T& need(const std::shared_ptr<T>& p) {
        if (!p) {
            throw std::logic_error("state used without being declared");
        }
        return *p;
    }
};

enum class Mode { sync, async };
enum class BodyKind { json, raw };

using SyncHandler = std::function<bridge::Result(Invocation&)>;
using AsyncHandler = std::function<asio::awaitable<bridge::Result>(Invocation)>;

struct CommandSpec {
    std::string name;
    Mode mode = Mode::sync;
    BodyKind body = BodyKind::json;
    std::vector<bridge::ArgSpec> args;
    std::vector<Inject> inject;
    SyncHandler sync;
    AsyncHandler async;
};

// Decoded arguments of a raw-body call: the x-id target and the bytes.
struct RawCall {
    std::uint32_t target;
    bridge::Bytes bytes;
};
std::expected<RawCall, std::string> decode_raw_call(bridge::Payload payload);

// The commands the page can call, with the permission set that admits them.
class CommandTable {
public:
    explicit CommandTable(const bridge::PermissionSet& permissions);

    void add(CommandSpec spec);
    const CommandSpec* find(std::string_view name) const;
    std::vector<std::string> names() const;

    // Checks the caller, the permission set and the arguments, then runs the handler: sync ones
    // right here (the main thread), async ones on the run time. `respond` is called once.
    void dispatch(App& app, const bridge::Caller& caller, const std::string& command,
                  bridge::Payload payload, bridge::Responder respond) const;

private:
    const bridge::PermissionSet& permissions_;
    std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Every command this build carries.
CommandTable build_command_table(const bridge::PermissionSet& permissions);

} // namespace parvel
