/*
 * Builds a Net in two stages. The overload taking options makes a network set-up and hands it,
 * with the pool limits, to the other overload, which creates the client. A failure at either stage
 * returns that stage's error text and no Net.
 */
#include "http/net.hpp"

namespace parvel::http {

std::expected<std::shared_ptr<Net>, std::string>
Net::build(const net::NetSetup& setup, asio::any_io_executor waits, PoolLimits limits) {
    auto exchange = Client::create({.user_agent = setup.user_agent,
                                    .http2 = true,
                                    .trust = setup.trust,
                                    .idle_limit = limits.idle_limit,
                                    .max_host_connections = limits.max_host_connections},
                                   std::move(waits));
    if (!exchange) {
        return std::unexpected(exchange.error());
    }
    auto net = std::make_shared<Net>();
    // exchange_client and close dereference this pointer unchecked, so it is filled before the Net
    // is handed out.
    net->exchange_ = std::move(*exchange);
    return net;
}

std::expected<std::shared_ptr<Net>, std::string> Net::build(const NetOptions& options,
                                                            asio::any_io_executor waits) {
    auto setup = net::NetSetup::build(options.user_agent, options.extra_ca_file);
    if (!setup) {
        return std::unexpected(setup.error());
    }
    return build(*setup, std::move(waits), options.pool);
}

} // namespace parvel::http
