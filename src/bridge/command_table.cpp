#include "bridge/command_table.hpp"

#include <exception>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

namespace parvel::bridge {

std::expected<RawCall, std::string> decode_raw_call(Payload payload) {
    auto target = parse_x_id(payload.headers);
    if (!target) {
        return std::unexpected(target.error());
    }
    auto* bytes = std::get_if<Bytes>(&payload.body);
    if (!bytes) {
        return std::unexpected("expected raw bytes");
    }
    return RawCall{*target, std::move(*bytes)};
}

CommandTable::CommandTable(const PermissionSet& permissions, asio::any_io_executor async_executor)
    : permissions_(permissions), async_executor_(std::move(async_executor)) {}

void CommandTable::add(CommandSpec spec) {
    if (commands_.contains(spec.name)) {
        throw std::logic_error("command \"" + spec.name + "\" is registered twice");
    }
    auto name = spec.name;
    commands_.emplace(std::move(name), std::move(spec));
}

std::vector<const CommandSpec*> CommandTable::specs() const {
    std::vector<const CommandSpec*> out;
    out.reserve(commands_.size());
    for (const auto& [name, spec] : commands_) {
        out.push_back(&spec);
    }
    return out;
}

const CommandSpec* CommandTable::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

namespace {

Result internal_error(const std::exception& e) {
    return std::unexpected(std::string("internal error: ") + e.what());
}

} // namespace

void CommandTable::dispatch(const Caller& caller, const std::string& command, Payload payload,
                            Responder respond) const {
    if (!permissions_.admits_caller(caller.window, caller.local)) {
        respond(std::unexpected("command \"" + command +
                                "\" is not allowed: only the main window's own content may call "
                                "commands"));
        return;
    }
    const CommandSpec* spec = permissions_.admits_command(command) ? find(command) : nullptr;
    if (!spec) {
        respond(std::unexpected("command \"" + command + "\" not found"));
        return;
    }
    auto not_yet = std::move(payload.not_yet);
    Call call;
    if (spec->body == BodyKind::raw) {
        auto raw = decode_raw_call(std::move(payload));
        if (!raw) {
            respond(std::unexpected(raw.error()));
            return;
        }
        call.target = raw->target;
        call.bytes = std::move(raw->bytes);
    } else {
        // Raw bytes sent to a JSON command carry no arguments at all.
        static const TrackedJson empty{Json::object(), {}};
        const auto* doc = std::get_if<TrackedJson>(&payload.body);
        auto args = decode_args(command, spec->args, doc ? *doc : empty);
        if (!args) {
            respond(std::unexpected(args.error()));
            return;
        }
        call.args = std::move(*args);
    }
    if (const auto* sync = std::get_if<SyncHandler>(&spec->handler)) {
        try {
            respond((*sync)(call));
        } catch (const std::exception& e) {
            respond(internal_error(e));
        }
        return;
    }
    if (spec->ready) {
        try {
            if (auto answer = spec->ready(call)) {
                respond(std::move(*answer));
                return;
            }
        } catch (const std::exception& e) {
            respond(internal_error(e));
            return;
        }
    }
    if (not_yet) {
        not_yet(); // the handler would have to wait; the caller asks again the ordinary way
        return;
    }
    // The task keeps its own copy of the handler, so what the handler captured lives as long as
    // the call does. Each call runs on a strand of its own: the parts of one call that race each
    // other (a wait against a cancel signal) never run at the same time on two workers, and a
    // handler needs no second hand-off to a strand of its own.
    auto task = [](AsyncHandler handler, Call c) -> asio::awaitable<Result> {
        co_return co_await handler(std::move(c));
    };
    asio::co_spawn(
        asio::make_strand(spec->executor.value_or(async_executor_)),
        task(std::get<AsyncHandler>(spec->handler), std::move(call)),
        [respond = std::move(respond)](const std::exception_ptr& failure, Result result) mutable {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    result = internal_error(e);
                } catch (...) {
                    result = std::unexpected(std::string("internal error"));
                }
            }
            respond(std::move(result));
        });
}

namespace {

const char* kind_name(ArgKind kind) {
    switch (kind) {
    case ArgKind::boolean:
        return "boolean";
    case ArgKind::string:
        return "string";
    case ArgKind::u16:
        return "u16";
    case ArgKind::u32:
        return "u32";
    case ArgKind::i64:
        return "i64";
    case ArgKind::number:
        return "number";
    case ArgKind::choice:
        return "choice";
    case ArgKind::channel:
        return "channel";
    case ArgKind::string_array:
        return "string_array";
    case ArgKind::string_pairs:
        return "string_pairs";
    case ArgKind::object:
        return "object";
    case ArgKind::any:
        return "any";
    }
    return "any";
}

Json describe_args(const std::vector<ArgSpec>& args) {
    Json out = Json::array();
    for (const auto& arg : args) {
        Json one{{"name", arg.name}, {"kind", kind_name(arg.kind)}, {"optional", arg.optional}};
        if (arg.kind == ArgKind::choice) {
            one["choices"] = arg.choices;
        }
        if (arg.kind == ArgKind::object) {
            one["members"] = describe_args(arg.members);
        }
        out.push_back(std::move(one));
    }
    return out;
}

} // namespace

Json describe(const CommandTable& table) {
    Json out = Json::array();
    for (const CommandSpec* spec : table.specs()) {
        out.push_back({{"name", spec->name},
                       {"body", spec->body == BodyKind::raw ? "raw" : "json"},
                       {"args", describe_args(spec->args)}});
    }
    return out;
}

} // namespace parvel::bridge
