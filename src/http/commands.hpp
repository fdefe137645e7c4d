#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "bridge/command_table.hpp"
#include "http/exchanges.hpp"
#include "http/net.hpp"

namespace parvel {
class Settings;
}

namespace parvel::http {

// What the HTTP commands reach. Shared, because a request in flight outlives the call that
// started it.
struct Deps {
    std::shared_ptr<Net> net;
    std::shared_ptr<Exchanges> exchanges;
    // The interface language goes out with every request.
    std::shared_ptr<const Settings> settings;
    std::string api_origins;
    std::string web_origin;
    // Each call gets a strand of this executor.
    boost::asio::any_io_executor executor;
};

// http_request, http_open, http_write, http_read and http_abort.
void register_commands(bridge::CommandTable& table, const Deps& deps);

} // namespace parvel::http
