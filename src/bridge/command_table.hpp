#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bridge/args.hpp"
#include "bridge/permissions.hpp"
#include "bridge/reply.hpp"

namespace parvel::bridge {

namespace asio = boost::asio;

enum class BodyKind { json, raw };

// One call as a handler sees it: the checked arguments, or for a raw-body command the target id
// from "x-id" and the bytes.
struct Call {
    Args args;
    std::uint32_t target = 0;
    Bytes bytes;
};

// A sync handler runs on the main thread and answers at once; an async one runs as a task on a
// strand of the table's executor, one strand per call, and answers when it finishes.
using SyncHandler = std::function<Result(Call&)>;
using AsyncHandler = std::function<asio::awaitable<Result>(Call)>;
using Handler = std::variant<SyncHandler, AsyncHandler>;

struct CommandSpec {
    std::string name;
    BodyKind body = BodyKind::json;
    std::vector<ArgSpec> args;
    Handler handler;
    // For an async handler: the answer on the main thread at once when it is there already
    // (bytes that have arrived, say), saving the trips to the executor and back; nothing sends
    // the call to the handler as usual.
    std::function<std::optional<Result>(Call&)> ready = nullptr;
    // For an async handler: where it runs (on a strand of its own) instead of the table's
    // executor; the thread of the service it waits on, say, so its wake-ups stay on one thread.
    std::optional<asio::any_io_executor> executor = std::nullopt;
};

// Decoded arguments of a raw-body call: the x-id target and the bytes.
struct RawCall {
    std::uint32_t target;
    Bytes bytes;
};
[[nodiscard]] std::expected<RawCall, std::string> decode_raw_call(Payload payload);

// The commands the page can call, with the permission set that admits them.
class CommandTable {
public:
    // Async handlers start on `async_executor`.
    CommandTable(const PermissionSet& permissions, asio::any_io_executor async_executor);

    // A name may be added once; a second time is a programming error and throws.
    void add(CommandSpec spec);
    [[nodiscard]] const CommandSpec* find(std::string_view name) const;
    // Every command added, by name.
    [[nodiscard]] std::vector<const CommandSpec*> specs() const;

    // Checks the caller, the permission set and the arguments, then runs the handler: sync ones
    // right here (the main thread), async ones on the executor. `respond` is called once, unless
    // the payload's `not_yet` is called instead: an async call with no `ready` answer.
    void dispatch(const Caller& caller, const std::string& command, Payload payload,
                  Responder respond) const;

private:
    const PermissionSet& permissions_;
    asio::any_io_executor async_executor_;
    std::map<std::string, CommandSpec, std::less<>> commands_;
};

// The table's outside shape, for the page's declarations and the permission manifest to be
// checked against: [{"name", "body": "json"|"raw", "args": [argument...]}] by name, where an
// argument is {"name", "kind", "optional"} with "choices" for a choice and "members" for a
// compound one.
[[nodiscard]] Json describe(const CommandTable& table);

// The answer of a command that has nothing to say.
inline Result done() {
    return Json(nullptr);
}

} // namespace parvel::bridge
