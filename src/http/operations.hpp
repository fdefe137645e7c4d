#pragma once

// The bridge's HTTP operations on the exchange table, independent of the command table so the
// benchmark and the in-process tests drive exactly what the commands run.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "core/json.hpp"
#include "http/client.hpp"
#include "http/exchanges.hpp"

namespace parvel::http {

// http_read gathers at least this much when it is there.
inline constexpr std::size_t READ_LIMIT = 1 << 20;

struct NoBody {};
struct TextBody {
    std::string text;
};
struct StreamBody {
    std::optional<std::uint64_t> length;
};

// The `request` argument of http_request.
struct Outgoing {
    std::uint32_t id = 0;
    std::string url;
    std::string method;
    HeaderPairs headers;
    std::variant<NoBody, TextBody, StreamBody> body;
};

// Reads a `request` that passed the command's schema; the members the schema cannot express
// ("text" for a text body, the 64-bit "length") fail in the shell's own words.
std::expected<Outgoing, std::string> parse_outgoing(const Json& request);

struct RequestContext {
    Client& client;
    Exchanges& exchanges;
    std::string api_origins;
    std::string web_origin;
    std::string language; // "ru" or "en"
};

// http_request: the response head, or the failure text.
asio::awaitable<std::expected<Json, std::string>> http_request(RequestContext context,
                                                               Outgoing request);
void http_open(Exchanges& exchanges, std::uint32_t id);
// For a request that ends without having taken its streamed body: the body's channel closes,
// so writes waiting for room (and later ones) answer false.
void drop_upload_source(Exchanges& exchanges, std::uint32_t id);
// False tells the web client to stop sending.
asio::awaitable<bool> http_write(Exchanges& exchanges, std::uint32_t id, Bytes chunk);
// Data followed by the flag byte (1 on the last result).
asio::awaitable<std::expected<Bytes, std::string>> http_read(Exchanges& exchanges,
                                                             std::uint32_t id);
// The same read when its answer is there already, without waiting: the bytes ready now (or
// the end, or the transfer's error). Nothing when it would have to wait, or is not a plain
// read; http_read then answers. Any thread.
[[nodiscard]] std::optional<std::expected<Bytes, std::string>> http_read_ready(Exchanges& exchanges,
                                                                               std::uint32_t id);
void http_abort(Exchanges& exchanges, std::uint32_t id);

} // namespace parvel::http
