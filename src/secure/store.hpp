#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "secure/entry.hpp"
#include "secure/errors.hpp"
#include "secure/wipe.hpp"

namespace parvel::secure {

using ReadAnswer = std::expected<std::optional<SecretBytes>, StoreError>;
using WriteAnswer = std::expected<void, StoreError>;

// The system's credential store, one credential per entry, found by its target name. The plain
// calls block; calls may come from several threads at once.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The same calls for a coroutine. By default each runs the blocking call on `pool` (an
    // exception it throws comes out of the co_await); a store whose calls can wait for a person
    // (an unlock prompt) answers them from a thread of its own instead, holding no pool thread.
    [[nodiscard]] virtual boost::asio::awaitable<ReadAnswer>
    read_async(Entry entry, boost::asio::any_io_executor pool);
    [[nodiscard]] virtual boost::asio::awaitable<WriteAnswer>
    write_async(Entry entry, SecretBytes value, boost::asio::any_io_executor pool);
    [[nodiscard]] virtual boost::asio::awaitable<WriteAnswer>
    remove_async(Entry entry, boost::asio::any_io_executor pool);

    // The stored bytes, or nothing when no credential has the entry's target name.
    [[nodiscard]] virtual std::expected<std::optional<SecretBytes>, StoreError>
    read(const Entry& entry) = 0;
    // Stores the bytes, creating the credential or replacing its value; an existing
    // credential keeps its user name and what else another program gave it.
    [[nodiscard]] virtual std::expected<void, StoreError>
    write(const Entry& entry, std::span<const std::uint8_t> value) = 0;
    // Deletes the credential; a missing one is no failure.
    [[nodiscard]] virtual std::expected<void, StoreError> remove(const Entry& entry) = 0;
};

// The platform's store (the Secret Service on Linux, the Credential Manager on Windows). It
// connects on use, so building it never fails.
[[nodiscard]] std::shared_ptr<CredentialStore> system_store();

} // namespace parvel::secure
