#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "bridge/command_table.hpp"
#include "secure/store.hpp"

namespace parvel::secure {

struct Deps {
    std::shared_ptr<CredentialStore> store;
    std::string service;                   // the application identifier
    boost::asio::any_io_executor blocking; // the pool for the store's blocking calls
};

// secure_get, secure_set and secure_remove: async; the store's calls run on `deps.blocking`
// unless the store answers from a thread of its own (store.hpp).
void register_commands(bridge::CommandTable& table, const Deps& deps);

} // namespace parvel::secure
