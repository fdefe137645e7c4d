/*
 * Keeps the table of commands that the page can call by name and carries each call from the
 * permission check to its answer. The build function fills the table with state, socket, shell and
 * HTTP commands. Dispatch then checks the caller, looks up the command, injects the declared
 * state, decodes the body and runs the handler; a check that fails answers with an error text and
 * ends the call. Handlers reach shared state through the Invocation, whose shared pointers keep it
 * alive during the call.
 */
#include "app/commands.hpp"

#include <boost/asio/co_spawn.hpp>

#include "http/commands.hpp"
#include "http/exchanges.hpp"
#include "links/arrivals.hpp"
#include "settings/settings.hpp"
#include "socket/commands.hpp"
#include "socket/sockets.hpp"
#include "window/desktop_state.hpp"
#include "window/state.hpp"
#include "window/zoom.hpp"

namespace parvel {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Result;

// The payload is taken by value so that the bytes can be moved out of it instead of copied. A bad
// target id is reported before a body of the wrong type.
std::expected<RawCall, std::string> decode_raw_call(bridge::Payload payload) {
    auto target = bridge::parse_x_id(payload.headers);
    if (!target) {
        return std::unexpected(target.error());
    }
    auto* bytes = std::get_if<bridge::Bytes>(&payload.body);
    if (!bytes) {
        return std::unexpected("expected raw bytes");
    }
    return RawCall{*target, std::move(*bytes)};
}

// Only a reference to the permission set is kept, so the set must outlive the table.
CommandTable::CommandTable(const bridge::PermissionSet& permissions) : permissions_(permissions) {}

void CommandTable::add(CommandSpec spec) {
    // The name is copied first because the spec that holds it is moved in the same call. A name
    // added twice keeps only the later spec.
    auto name = spec.name;
    commands_.insert_or_assign(std::move(name), std::move(spec));
}

// Gives null for an unknown name. The pointer leads into the table's own map, whose entries stay
// in place when others are added.
const CommandSpec* CommandTable::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, spec] : commands_) {
        out.push_back(name);
    }
    return out;
}

namespace {

// Fills in the declared state; a state object not registered yet refuses the call.
std::optional<std::string> inject(App& app, const CommandSpec& spec, Invocation& inv) {
    for (Inject what : spec.inject) {
        bool ok = true;
        switch (what) {
        case Inject::app:
            break;
        case Inject::window:
            // Unlike a missing state object, a null window does not refuse the call, so a handler
            // that declares it must check the pointer.
            inv.window = app.shell().main_window();
            break;
        case Inject::exchanges:
            ok = (inv.exchanges_ = app.state<http::Exchanges>()) != nullptr;
            break;
        case Inject::sockets:
            ok = (inv.sockets_ = app.state<Sockets>()) != nullptr;
            break;
        case Inject::arrivals:
            ok = (inv.arrivals_ = app.state<Arrivals>()) != nullptr;
            break;
        case Inject::settings:
            ok = (inv.settings_ = app.state<Settings>()) != nullptr;
            break;
        case Inject::shown:
            ok = (inv.shown_ = app.state<Shown>()) != nullptr;
            break;
        case Inject::unsaved:
            ok = (inv.unsaved_ = app.state<Unsaved>()) != nullptr;
            break;
        }
        if (!ok) {
            return "command \"" + spec.name + "\" cannot run yet: its state is not ready";
        }
    }
    return std::nullopt;
}

} // namespace

void CommandTable::dispatch(App& app, const bridge::Caller& caller, const std::string& command,
                            bridge::Payload payload, bridge::Responder respond) const {
    if (!permissions_.admits_caller(caller.window, caller.local)) {
        respond(std::unexpected("command \"" + command +
                                "\" is not allowed: only the main window's own content may call "
                                "commands"));
        return;
    }
    // A command that is registered but not admitted gets the same answer as one that does not
    // exist.
    const CommandSpec* spec = permissions_.admits_command(command) ? find(command) : nullptr;
    if (!spec) {
        respond(std::unexpected("command \"" + command + "\" not found"));
        return;
    }
    Invocation inv{app};
    // Injection comes before decoding, so a call made too early is told that the state is not
    // ready even if its arguments are wrong.
    if (auto err = inject(app, *spec, inv)) {
        respond(std::unexpected(*err));
        return;
    }
    if (spec->body == BodyKind::raw) {
        auto raw = decode_raw_call(std::move(payload));
        if (!raw) {
            respond(std::unexpected(raw.error()));
            return;
        }
        inv.target = raw->target;
        inv.bytes = std::move(raw->bytes);
    } else {
        // Raw bytes sent to a JSON command carry no arguments at all.
        static const TrackedJson empty{Json::object(), {}};
        const auto* doc = std::get_if<TrackedJson>(&payload.body);
        auto args = bridge::decode_args(command, spec->args, doc ? *doc : empty);
        if (!args) {
            respond(std::unexpected(args.error()));
            return;
        }
        inv.args = std::move(*args);
    }
    if (spec->mode == Mode::sync) {
        // A standard exception from the handler becomes an error answer instead of unwinding into
        // the caller of dispatch. The Invocation throws one when a handler asks for state it did
        // not declare.
        try {
            respond(spec->sync(inv));
        } catch (const std::exception& e) {
            respond(std::unexpected(std::string("internal error: ") + e.what()));
        }
        return;
    }
    // The lambda captures nothing, because captures would be destroyed with the temporary lambda
    // while the coroutine may still be running. Parameters live in the coroutine's own frame: the
    // handler is copied from the table, the call and the responder are moved in. The app is still
    // held by reference and must outlive the task.
    app.runtime().spawn([](AsyncHandler handler, Invocation call,
                           bridge::Responder answer) -> asio::awaitable<void> {
        Result result;
        try {
            result = co_await handler(std::move(call));
        } catch (const std::exception& e) {
            result = std::unexpected(std::string("internal error: ") + e.what());
        }
        answer(std::move(result));
    }(spec->async, std::move(inv), std::move(respond)));
}

namespace {

Result done() {
    return Json(nullptr);
}

ArgSpec arg(std::string name, ArgKind kind) {
    return ArgSpec::of(std::move(name), kind);
}

void add_state_commands(CommandTable& table) {
    table.add({.name = "set_unsaved",
               .args = {arg("on", ArgKind::boolean)},
               .inject = {Inject::unsaved},
               .sync = [](Invocation& inv) {
                   inv.unsaved().unsaved.store(inv.args.boolean("on"));
                   return done();
               }});
    // The handler passes on only the app, yet settings and shown are declared too: that makes
    // inject refuse the call until both are registered.
    table.add({.name = "desktop_state",
               .inject = {Inject::app, Inject::settings, Inject::shown},
               .sync = [](Invocation& inv) -> Result { return desktop_state(inv.app); }});
    table.add({.name = "set_do_not_disturb",
               .args = {arg("on", ArgKind::boolean)},
               .inject = {Inject::app},
               .sync = [](Invocation& inv) {
                   set_do_not_disturb(inv.app, inv.args.boolean("on"));
                   return done();
               }});
    table.add({.name = "set_language",
               .args = {ArgSpec::choice("language", {"ru", "en"})},
               .inject = {Inject::app, Inject::settings},
               .sync = [](Invocation& inv) -> Result {
                   // The optional is dereferenced without a check, relying on the choice argument
                   // above to let through only "ru" and "en".
                   auto language = *parse_language(inv.args.string("language"));
                   if (language == inv.settings().language()) {
                       return done();
                   }
                   inv.settings().set_language(language);
                   // The native menus are built from the stored language; none exist yet.
                   return done();
               }});
    table.add({.name = "zoom",
               .args = {arg("step", ArgKind::i64)},
               .inject = {Inject::app},
               .sync = [](Invocation& inv) {
                   apply_zoom_step(inv.app, inv.args.i64("step"));
                   return done();
               }});
    table.add(
        {.name = "take_links", .inject = {Inject::arrivals}, .sync = [](Invocation& inv) -> Result {
             return Json(inv.arrivals().take_links());
         }});
    table.add(
        {.name = "take_opened",
         .inject = {Inject::arrivals},
         .sync = [](Invocation& inv) -> Result { return Json(inv.arrivals().take_opened()); }});
}

// The shell's own commands are carried out by the shell after the same checks.
void add_shell_commands(CommandTable& table) {
    // The name goes both into the spec and into the handler's capture, because the handler has to
    // pass it to the shell long after this lambda has returned.
    auto forward = [](std::string name, std::vector<ArgSpec> args) {
        return CommandSpec{.name = name,
                           .args = std::move(args),
                           .inject = {Inject::app},
                           .sync = [name](Invocation& inv) -> Result {
                               Json given = Json::object();
                               // Only the arguments present are passed on: for listen the shell
                               // gets an object with event and handler, for start_dragging an
                               // empty one.
                               for (const auto& n : {"event", "handler", "eventId"}) {
                                   if (inv.args.has(n)) {
                                       given[n] = inv.args.json(n);
                                   }
                               }
                               return inv.app.shell().shell_command(name, given);
                           }};
    };
    table.add(forward("plugin:event|listen",
                      {arg("event", ArgKind::string), arg("handler", ArgKind::channel)}));
    table.add(forward("plugin:event|unlisten",
                      {arg("event", ArgKind::string), arg("eventId", ArgKind::u32)}));
    table.add(forward("plugin:window|start_dragging", {}));
    table.add(forward("plugin:window|internal_toggle_maximize", {}));
}

} // namespace

// Registration does not consult the permission set, so the table may hold commands that dispatch
// later refuses.
CommandTable build_command_table(const bridge::PermissionSet& permissions) {
    CommandTable table(permissions);
    add_state_commands(table);
    add_socket_commands(table);
    add_shell_commands(table);
    http::register_http_commands(table);
    return table;
}

} // namespace parvel
