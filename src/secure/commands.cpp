#include "secure/commands.hpp"

#include <exception>
#include <memory>

#include "runtime/blocking.hpp"
#include "secure/operations.hpp"

namespace parvel::secure {

namespace asio = boost::asio;
using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Call;
using bridge::Result;

namespace {

// What one call uses. The store is lent, not owned: a call that waits for a person (an unlock
// prompt) when the program ends must not keep the store alive, since the store then outlives
// the run time it answers on. The services own it; when they drop it, a call still waiting is
// dropped unanswered with it (store.hpp).
struct Lent {
    CredentialStore& store;
    const std::string& service;
    asio::any_io_executor blocking;
};
using Step = asio::awaitable<Result> (*)(Lent, Call);

// The store answers on the blocking pool or from a thread of its own (store.hpp); a task that
// fails as a task answers its own error text.
bridge::AsyncHandler answered(const Deps& deps, Step step) {
    return [store = std::weak_ptr(deps.store), service = deps.service, blocking = deps.blocking,
            step](Call call) -> asio::awaitable<Result> {
        auto owned = store.lock();
        if (!owned) {
            co_return std::unexpected(std::string(background_failed));
        }
        const Lent lent{.store = *owned, .service = service, .blocking = blocking};
        owned.reset();
        // GCC 12.2 workaround (as in on_blocking): a coroutine call made inside the co_await
        // expression is destroyed twice, so it is made beforehand.
        auto started = step(lent, std::move(call));
        std::string failure;
        try {
            co_return co_await std::move(started);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        co_return std::unexpected(std::move(failure));
    };
}

asio::awaitable<Result> get_value(Lent deps, Call call) {
    auto entry = checked_entry(deps.service, call.args.string("key"));
    if (!entry) {
        co_return std::unexpected(std::move(entry.error()));
    }
    auto read = deps.store.read_async(std::move(*entry), deps.blocking);
    auto value = read_text(co_await std::move(read));
    if (!value) {
        co_return std::unexpected(std::move(value.error()));
    }
    if (!*value) {
        co_return bridge::done();
    }
    co_return Json(std::move(**value));
}

asio::awaitable<Result> set_value(Lent deps, Call call) {
    auto entry = checked_entry(deps.service, call.args.string("key"));
    if (!entry) {
        co_return std::unexpected(std::move(entry.error()));
    }
    const std::string& value = call.args.string("value");
    if (auto fits = check_value(value); !fits) {
        co_return std::unexpected(std::move(fits.error()));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    auto write = deps.store.write_async(std::move(*entry), SecretBytes({bytes, value.size()}),
                                        deps.blocking);
    if (auto stored = write_text(co_await std::move(write)); !stored) {
        co_return std::unexpected(std::move(stored.error()));
    }
    co_return bridge::done();
}

asio::awaitable<Result> remove_value(Lent deps, Call call) {
    auto entry = checked_entry(deps.service, call.args.string("key"));
    if (!entry) {
        co_return std::unexpected(std::move(entry.error()));
    }
    auto remove = deps.store.remove_async(std::move(*entry), deps.blocking);
    if (auto removed = write_text(co_await std::move(remove)); !removed) {
        co_return std::unexpected(std::move(removed.error()));
    }
    co_return bridge::done();
}

} // namespace

void register_commands(bridge::CommandTable& table, const Deps& deps) {
    const ArgSpec key = ArgSpec::of("key", ArgKind::string);
    table.add({.name = "secure_get", .args = {key}, .handler = answered(deps, get_value)});
    table.add({.name = "secure_set",
               .args = {key, ArgSpec::of("value", ArgKind::string)},
               .handler = answered(deps, set_value)});
    table.add({.name = "secure_remove", .args = {key}, .handler = answered(deps, remove_value)});
}

} // namespace parvel::secure
