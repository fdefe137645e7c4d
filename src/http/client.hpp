#pragma once

// An HTTP client on libcurl's multi interface, driven by an Asio io_context on a thread of its
// own: curl asks for socket and timer waits, Asio performs them and hands readiness back with
// curl_multi_socket_action. Every curl call happens on that thread; the rest of the program
// talks to a transfer through its mutex-guarded state and posts work to the client's thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "http/curl_handles.hpp"
#include "http/upload.hpp"
#include "net/trust.hpp"

namespace parvel::http {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct ClientSettings {
    std::string user_agent;
    // HTTP/2 chosen by TLS negotiation; otherwise HTTP/1.1 only.
    bool http2 = true;
    // What every connection is verified against; must not be null.
    std::shared_ptr<const net::TrustStore> trust;
    // A pooled connection idle this long is closed.
    std::chrono::milliseconds idle_limit = std::chrono::seconds(60);
    // The most connections open to one host at once; further requests queue for one. 0: no cap.
    std::size_t max_host_connections = 0;
};

// The request body: none, bytes held whole (so a redirect can send them again), or chunks from
// an upload channel (sent once).
using RequestBody = std::variant<std::monostate, std::shared_ptr<const std::string>,
                                 std::shared_ptr<UploadChannel>>;

struct TransferRequest {
    std::string method;
    std::string url;
    HeaderPairs headers; // checked names in lower case, values as sent
    RequestBody body;
    std::optional<std::uint64_t> length; // a streamed body's announced size
};

// The response head: names in lower case, values as the raw bytes received, in order.
struct ResponseHead {
    long status = 0;
    HeaderPairs headers;
    // The body is decoded from the content codings the head names (see `decodable_codings`).
    bool decoded = false;
};

// The content codings the client decodes (lower case). A body in any other coding is passed on
// as received.
std::span<const std::string_view> decodable_codings();

struct BodyEnd {};
struct BodyError {
    std::string text;
};
using BodyItem = std::variant<Bytes, BodyError, BodyEnd>;

class Transfer;
struct ClientCore;

class Client {
public:
    // `waits` is the executor the consumers' wake-ups live on; it must outlive every transfer.
    static std::expected<std::unique_ptr<Client>, std::string> create(ClientSettings settings,
                                                                      asio::any_io_executor waits);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts one request (no redirects are followed). A failure to build it, or a closed client,
    // is reported by the transfer's head.
    std::shared_ptr<Transfer> start(TransferRequest request);

    // Ends every transfer (as aborted) and the client's thread; later requests are refused. The
    // tasks reading the transfers are woken on the `waits` executor, so close while it still
    // runs them: once it is gone they must not be woken. Idempotent; the destructor closes too.
    void close();

    // The client's own thread, where curl runs. A task waiting on transfers there is woken
    // without a hand-off to another thread; it must not block, and nothing runs there once the
    // client is closed.
    [[nodiscard]] asio::any_io_executor executor() const;

    // Transfers currently in curl's hands (for tests and benchmarks).
    [[nodiscard]] std::size_t active() const;
    // How many times the pooled connections were closed for being idle (for tests).
    [[nodiscard]] std::size_t idle_closes() const;

private:
    explicit Client(std::shared_ptr<ClientCore> core);
    std::shared_ptr<ClientCore> core_;
};

// One request in flight. Consumers wait for its head, then take body items; dropping interest
// is `cancel`, which ends the transfer and frees its connection slot.
class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    ~Transfer();

    // The head, or the failure text when the request failed before a head arrived.
    asio::awaitable<std::expected<ResponseHead, std::string>> head();
    // The next body item without waiting; nothing when none is ready.
    std::optional<BodyItem> try_next();
    // Waits for the next body item.
    asio::awaitable<BodyItem> next();
    void cancel();

    struct State;
    explicit Transfer(std::weak_ptr<ClientCore> core, const asio::any_io_executor& ex);
    State& state() { return *state_; }

private:
    std::weak_ptr<ClientCore> core_;
    std::unique_ptr<State> state_;
};

// How many bytes a transfer receives ahead of its reader before it pauses.
inline constexpr std::size_t READ_AHEAD = 1 << 20;

} // namespace parvel::http
