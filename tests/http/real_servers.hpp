#pragma once

// The exchange client in this process with the Node peers beside it, and requests run to their
// end: the fixture of the tests against real servers.

#include <future>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "http/net.hpp"
#include "http/operations.hpp"
#include "peers.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace parvel::testing {

using http::Exchanges;
using http::Net;
using http::NoBody;
using http::Outgoing;
using http::RequestContext;
using http::StreamBody;
using http::TextBody;

// What one request came to: the failure text, or the body read whole.
struct Answer {
    std::string error;
    long status = 0;
    std::string body;
};

class RealServers : public ::testing::Test {
protected:
    RealServers()
        : peers(certs.path()), runtime(2, 1),
          net(*Net::build(
              {.user_agent = http::user_agent(), .extra_ca_file = peers.ca_file().string()},
              runtime.executor())),
          exchanges(runtime.executor()) {}

    Answer fetch(const std::string& origins, std::uint32_t id, const std::string& url,
                 const std::string& method, std::variant<NoBody, TextBody, StreamBody> body) {
        return start(origins, id, url, method, std::move(body)).get();
    }

    // Starts one request, run to its end.
    std::future<Answer> start(const std::string& origins, std::uint32_t id, const std::string& url,
                              const std::string& method,
                              std::variant<NoBody, TextBody, StreamBody> body) {
        RequestContext ctx{net->exchange_client(), exchanges, origins, "", "en"};
        return asio::co_spawn(
            asio::make_strand(runtime.executor()),
            [this, ctx, id, url, method, body]() -> asio::awaitable<Answer> {
                Answer a;
                // Not braced inside the co_await: GCC 12 destroys such a temporary twice.
                Outgoing request{id, url, method, {}, body};
                auto head = co_await http::http_request(ctx, std::move(request));
                if (!head) {
                    a.error = head.error();
                    co_return a;
                }
                a.status = (*head)["status"].get<long>();
                if (!(*head)["readable"].get<bool>()) {
                    co_return a;
                }
                for (;;) {
                    auto chunk = co_await http::http_read(exchanges, id);
                    if (!chunk) {
                        a.error = chunk.error();
                        co_return a;
                    }
                    a.body.append(chunk->begin(), chunk->end() - 1);
                    if (chunk->back() == 1) {
                        co_return a;
                    }
                }
            },
            asio::use_future);
    }

    TempDir certs;
    PeerServers peers;
    Runtime runtime;
    std::shared_ptr<Net> net;
    Exchanges exchanges;
};

} // namespace parvel::testing
