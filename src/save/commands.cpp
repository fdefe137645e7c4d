#include "save/commands.hpp"

#include <optional>
#include <utility>

#include "runtime/blocking.hpp"
#include "save/name.hpp"
#include "shell/answer.hpp"

namespace parvel::save {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Call;
using bridge::Result;

namespace asio = boost::asio;

namespace {

// The dialog's answer; nothing when it never came.
using Asked = std::optional<shell::SaveAnswer>;

// Runs on the main thread.
asio::awaitable<Asked> ask_destination(shell::Shell& shell, std::string name) {
    co_return co_await shell::ask<Asked>(Asked{}, [&shell, &name](shell::Reply<Asked> reply) {
        shell.show_save_dialog(name, [reply = std::move(reply)](shell::SaveAnswer answer) mutable {
            reply(std::move(answer));
        });
    });
}

asio::awaitable<Result> begin(Deps deps, std::string name) {
    auto dialog = ask_destination(deps.shell, clean_name(name));
    Asked asked = co_await on_main(deps.shell, std::move(dialog));
    if (!asked) {
        co_return std::unexpected(std::string("channel closed"));
    }
    if (!*asked) {
        co_return std::unexpected(asked->error());
    }
    if (!**asked) {
        co_return Json(nullptr); // cancelled
    }
    Draft draft{.temporary = part_path(***asked), .destination = std::move(***asked), .file = {}};
    // Each piece of file work is named before it is awaited (the GCC 12 note in blocking.hpp).
    auto create = [temporary = draft.temporary] { return create_file(temporary); };
    auto created = co_await on_blocking(deps.blocking, std::move(create));
    if (!created) {
        co_return std::unexpected(created.error());
    }
    draft.file = std::move(*created);
    co_return Json(deps.drafts->add(std::move(draft)));
}

asio::awaitable<Result> write(Deps deps, std::uint32_t id, bridge::Bytes bytes) {
    auto draft = deps.drafts->take(id);
    if (!draft) {
        co_return std::unexpected(std::string("no such file"));
    }
    if (!bytes.empty()) {
        // The draft stays in this frame while the pool works on it: nothing else can reach it.
        auto work = [&draft, &bytes]() -> Done {
            auto done = write_all(draft->file, bytes);
            if (!done) {
                // Closed first, so that the removal also works where open files cannot go.
                draft->file.close();
                (void)remove_file(draft->temporary);
            }
            return done;
        };
        auto written = co_await on_blocking(deps.blocking, std::move(work));
        if (!written) {
            co_return std::unexpected(written.error()); // the draft ends here
        }
    }
    deps.drafts->put_back(id, std::move(*draft));
    co_return bridge::done();
}

asio::awaitable<Result> finish(Deps deps, std::uint32_t id, bool keep) {
    auto draft = deps.drafts->take(id);
    if (!draft) {
        co_return std::unexpected(std::string("no such file"));
    }
    auto discard = [&draft]() -> Done {
        draft->file.close();
        return remove_file(draft->temporary);
    };
    // A failed flush or rename leaves the ".part" file where it is.
    auto complete = [&draft, &deps]() -> Done {
        if (auto flushed = flush(draft->file); !flushed) {
            return flushed;
        }
        draft->file.close();
        if (auto renamed = replace_file(draft->temporary, draft->destination); !renamed) {
            return renamed;
        }
        mark_downloaded(draft->destination, deps.web_origin);
        return {};
    };
    Done finished;
    if (keep) {
        finished = co_await on_blocking(deps.blocking, std::move(complete));
    } else {
        finished = co_await on_blocking(deps.blocking, std::move(discard));
    }
    if (!finished) {
        co_return std::unexpected(finished.error());
    }
    co_return bridge::done();
}

} // namespace

void register_commands(bridge::CommandTable& table, const Deps& deps) {
    table.add({.name = "save_begin",
               .args = {ArgSpec::of("name", ArgKind::string)},
               .handler = bridge::AsyncHandler([deps](Call call) -> asio::awaitable<Result> {
                   co_return co_await begin(deps, call.args.string("name"));
               })});
    table.add({.name = "save_write",
               .body = bridge::BodyKind::raw,
               .handler = bridge::AsyncHandler([deps](Call call) -> asio::awaitable<Result> {
                   co_return co_await write(deps, call.target, std::move(call.bytes));
               })});
    table.add({.name = "save_finish",
               .args = {ArgSpec::of("id", ArgKind::u32), ArgSpec::of("keep", ArgKind::boolean)},
               .handler = bridge::AsyncHandler([deps](Call call) -> asio::awaitable<Result> {
                   co_return co_await finish(deps, call.args.u32("id"), call.args.boolean("keep"));
               })});
}

} // namespace parvel::save
