#include "secure/store.hpp"

#include "runtime/blocking.hpp"

namespace parvel::secure {

namespace asio = boost::asio;

namespace {

// Plain functions rather than lambdas: GCC 12.2 destroys a capturing coroutine lambda made
// inside a co_await expression twice (see runtime/blocking.hpp), so each is called beforehand.
asio::awaitable<ReadAnswer> blocking_read(CredentialStore& store, Entry entry) {
    co_return store.read(entry);
}

asio::awaitable<WriteAnswer> blocking_write(CredentialStore& store, Entry entry,
                                            SecretBytes value) {
    co_return store.write(entry, value.view());
}

asio::awaitable<WriteAnswer> blocking_remove(CredentialStore& store, Entry entry) {
    co_return store.remove(entry);
}

} // namespace

asio::awaitable<ReadAnswer> CredentialStore::read_async(Entry entry, asio::any_io_executor pool) {
    auto started = blocking_read(*this, std::move(entry));
    co_return co_await run_on(std::move(pool), std::move(started));
}

asio::awaitable<WriteAnswer> CredentialStore::write_async(Entry entry, SecretBytes value,
                                                          asio::any_io_executor pool) {
    auto started = blocking_write(*this, std::move(entry), std::move(value));
    co_return co_await run_on(std::move(pool), std::move(started));
}

asio::awaitable<WriteAnswer> CredentialStore::remove_async(Entry entry,
                                                           asio::any_io_executor pool) {
    auto started = blocking_remove(*this, std::move(entry));
    co_return co_await run_on(std::move(pool), std::move(started));
}

} // namespace parvel::secure
