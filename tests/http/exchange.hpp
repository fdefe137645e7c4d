#pragma once

// One exchange driven in-process the way the web client drives it through the commands: the
// request, then reads until the one that carries the last flag.

#include <cstdint>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "http/operations.hpp"

namespace parvel::testing {

struct Finished {
    bool ok = false;          // the request resolved with a head
    std::string error;        // the rejection of the request or of a read; empty when none
    bool read_to_end = false; // a readable body was read up to its last flag
};

inline boost::asio::awaitable<Finished> run_exchange(http::RequestContext ctx, http::Outgoing r) {
    Finished f;
    std::uint32_t id = r.id;
    auto head = co_await http::http_request(ctx, std::move(r));
    if (!head) {
        f.error = head.error();
        co_return f;
    }
    f.ok = true;
    if (!(*head)["readable"].get<bool>()) {
        co_return f;
    }
    for (;;) {
        auto chunk = co_await http::http_read(ctx.exchanges, id);
        if (!chunk) {
            f.error = chunk.error();
            co_return f;
        }
        if (chunk->back() == 1) {
            f.read_to_end = true;
            co_return f;
        }
    }
}

} // namespace parvel::testing
