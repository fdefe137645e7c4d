#include "notify/commands.hpp"

#include <exception>
#include <functional>

#include "menu/texts.hpp"
#include "notify/note.hpp"
#include "notify/siphash.hpp"
#include "runtime/blocking.hpp"

namespace parvel::notify {
namespace {

namespace asio = boost::asio;
using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Call;
using bridge::Result;

asio::awaitable<Result> run_step(std::function<Result()> step) {
    co_return step();
}

// Runs a blocking step on the blocking pool and resumes with its answer. A step that throws
// answers the exception's text. (The step travels as an argument of a plain coroutine, not as
// the capture of a coroutine lambda, whose captures live in a temporary that co_spawn lets go.)
asio::awaitable<Result> on_pool(asio::any_io_executor pool, std::function<Result()> step) {
    try {
        auto task = run_step(std::move(step));
        co_return co_await run_on(std::move(pool), std::move(task));
    } catch (const std::exception& e) {
        co_return std::unexpected(std::string(e.what()));
    }
}

Result done_or(std::expected<void, std::string> outcome) {
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    return bridge::done();
}

// The service shows the title and body as they come: they are cleaned here, for every
// service alike.
Shown shown_of(const Note& note, Language language) {
    return {.tag = note_tag(note.id),
            .title = strip_controls(note.title),
            .body = note.body ? std::optional(strip_controls(*note.body)) : std::nullopt,
            .action = std::string(texts_for(language).open),
            .silent = note.silent,
            .launch_uri = launch_uri(note.path),
            .document = toast_document(note)};
}

// Each command is a free coroutine taking its dependencies by value, so nothing it uses lives
// in the handler object. Steps are named before they are awaited: GCC 12 frees a capturing
// lambda temporary that sits in a co_await expression twice (a double free here; also
// reported as equeim/tremotesf2#539).
asio::awaitable<Result> show(Deps deps, Note note) {
    if (deps.settings->do_not_disturb()) {
        co_return Json(false);
    }
    std::function<Result()> step = [notifier = deps.notifier,
                                    shown = shown_of(note, deps.settings->language())]() -> Result {
        if (auto outcome = notifier->show(shown); !outcome) {
            return std::unexpected(std::move(outcome.error()));
        }
        return Json(true);
    };
    co_return co_await on_pool(deps.blocking, std::move(step));
}

asio::awaitable<Result> dismiss(Deps deps, std::string id) {
    std::function<Result()> step = [notifier = deps.notifier, tag = note_tag(id)]() {
        return done_or(notifier->dismiss(tag));
    };
    co_return co_await on_pool(deps.blocking, std::move(step));
}

asio::awaitable<Result> permission(Deps deps) {
    std::function<Result()> step = [notifier = deps.notifier]() -> Result {
        return Json(std::string(permission_text(notifier->permission())));
    };
    co_return co_await on_pool(deps.blocking, std::move(step));
}

asio::awaitable<Result> open_settings(Deps deps) {
    std::function<Result()> step = [notifier = deps.notifier]() {
        return done_or(notifier->open_settings());
    };
    co_return co_await on_pool(deps.blocking, std::move(step));
}

} // namespace

void register_commands(bridge::CommandTable& table, const Deps& deps) {
    table.add({.name = "notify_show",
               .args = {note_arg()},
               .handler = bridge::AsyncHandler([deps](Call call) {
                   return show(deps, note_from_json(call.args.json("note")));
               })});
    table.add({.name = "notify_dismiss",
               .args = {ArgSpec::of("id", ArgKind::string)},
               .handler = bridge::AsyncHandler(
                   [deps](Call call) { return dismiss(deps, call.args.string("id")); })});
    // No prompt exists to show: asking for the permission answers what it is.
    for (const char* name : {"notify_permission", "notify_request"}) {
        table.add({.name = name,
                   .handler = bridge::AsyncHandler([deps](Call) { return permission(deps); })});
    }
    table.add({.name = "notify_settings",
               .handler = bridge::AsyncHandler([deps](Call) { return open_settings(deps); })});
}

} // namespace parvel::notify
