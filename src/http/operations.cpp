#include "http/operations.hpp"

#include <limits>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/ascii.hpp"
#include "http/head.hpp"
#include "http/request_rules.hpp"
#include "net/policy.hpp"
#include "net/status.hpp"

namespace parvel::http {

using namespace asio::experimental::awaitable_operators;

namespace {

std::string argument_error(const std::string& why) {
    return "invalid argument \"request\" of command \"http_request\": member \"body\": " + why;
}

// Cancels the transfer unless it was handed on.
struct TransferGuard {
    std::shared_ptr<Transfer> transfer;
    TransferGuard(std::shared_ptr<Transfer> t) : transfer(std::move(t)) {}
    TransferGuard(const TransferGuard&) = delete;
    TransferGuard& operator=(const TransferGuard&) = delete;
    ~TransferGuard() {
        if (transfer) {
            transfer->cancel();
        }
    }
};

struct Incoming {
    Json head;
    bool readable = false;
};
using Outcome = std::expected<Incoming, std::string>;

const std::string* find_header(const HeaderPairs& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (n == name) {
            return &v;
        }
    }
    return nullptr;
}

// A redirect that turns the request into a GET leaves its body behind, and with it the headers
// that described the body.
void drop_body_headers(HeaderPairs& headers) {
    std::erase_if(headers, [](const auto& h) {
        return h.first == "content-type" || h.first == "content-encoding" ||
               h.first == "content-language" || h.first == "content-location";
    });
}

// The request steps: checks, then the exchange with our own redirect handling.
// `foreign_record` is set when the record belongs to another request under the same id.
asio::awaitable<Outcome> perform(const RequestContext& ctx, std::shared_ptr<Exchange> record,
                                 Outgoing r, bool* foreign_record) {
    auto url = net::check_api_url(r.url, ctx.api_origins);
    if (!url) {
        co_return std::unexpected(url.error());
    }
    if (!ascii::is_token(r.method)) {
        co_return std::unexpected(std::string("invalid HTTP method"));
    }
    auto headers = request_headers(r.headers, *url, ctx.web_origin, ctx.language);
    if (!headers) {
        co_return std::unexpected(headers.error());
    }
    RequestBody body;
    std::optional<std::uint64_t> length;
    if (auto* text = std::get_if<TextBody>(&r.body)) {
        body = std::make_shared<const std::string>(std::move(text->text));
    } else if (auto* stream = std::get_if<StreamBody>(&r.body)) {
        auto source = record->take_upload_source();
        if (!source) {
            *foreign_record = true;
            co_return std::unexpected(std::string("the request body is already used"));
        }
        body = std::move(source);
        length = stream->length;
    }

    std::vector<url::Url> previous{*url};
    std::string method = r.method;
    for (;;) {
        const url::Url& current = previous.back();
        TransferGuard guard(ctx.client.start({method, current.href(), *headers, body, length}));
        auto head = co_await guard.transfer->head();
        if (!head) {
            co_return std::unexpected(head.error());
        }
        long status = head->status;
        const std::string* location =
            net::is_redirect(status) ? find_header(head->headers, "location") : nullptr;
        auto next = location ? url::parse(*location, &current)
                             : std::expected<url::Url, std::string>(std::unexpected(""));
        if (next) {
            if (auto refusal = net::redirect_policy(*next, previous, ctx.api_origins)) {
                co_return std::unexpected("error following redirect: " + *refusal);
            }
            bool to_get = (status == 303 && method != "HEAD") ||
                          ((status == 301 || status == 302) && method == "POST");
            if (to_get) {
                method = "GET";
                body = std::monostate{};
                length.reset();
                drop_body_headers(*headers);
            } else if (std::holds_alternative<std::shared_ptr<UploadChannel>>(body)) {
                // The chunks already went to the first server; the web client cannot be asked
                // for them again.
                co_return std::unexpected(std::string(
                    "error following redirect: a streamed request body cannot be sent again"));
            }
            previous.push_back(std::move(*next));
            continue;
        }

        bool can_read = readable(method, status);
        Json out = Json::object();
        out["status"] = status;
        out["reason"] = std::string(net::reason_phrase(status));
        // A body that is not read (HEAD, 204, 304) was not decoded either.
        out["headers"] = response_headers(head->headers, can_read && head->decoded);
        out["url"] = current.href();
        out["redirected"] = current.href() != previous.front().href();
        out["readable"] = can_read;
        if (can_read) {
            auto lock = co_await record->body_lock.lock();
            record->body =
                BodySlot{std::nullopt, std::make_unique<ResponseBody>(std::move(guard.transfer))};
        }
        co_return Incoming{std::move(out), can_read};
    }
}

// A body item in a wrapper: Asio's || would flatten a variant result into its own.
struct NextItem {
    BodyItem item;
};
asio::awaitable<NextItem> next_item(Transfer& stream) {
    // Not folded into one expression: GCC 12 mishandles co_await inside braced initialisers.
    BodyItem item = co_await stream.next();
    co_return NextItem{std::move(item)};
}

// The steps never end with an exception: racing them against the cancel signal needs an
// answer from one side.
asio::awaitable<Outcome> perform_safely(const RequestContext& ctx, std::shared_ptr<Exchange> record,
                                        Outgoing r, bool* foreign_record) {
    std::string error;
    try {
        co_return co_await perform(ctx, std::move(record), std::move(r), foreign_record);
    } catch (const boost::system::system_error& e) {
        if (e.code() != asio::error::operation_aborted) {
            error = std::string("internal error: ") + e.what();
        }
    } catch (const std::exception& e) {
        error = std::string("internal error: ") + e.what();
    }
    auto state = co_await asio::this_coro::cancellation_state;
    if (error.empty() && state.cancelled() != asio::cancellation_type::none) {
        // Cancelled by the race: the other side gives the outcome.
        throw boost::system::system_error(asio::error::operation_aborted);
    }
    co_return std::unexpected(error.empty() ? std::string("aborted") : error);
}

} // namespace

std::expected<Outgoing, std::string> parse_outgoing(const Json& request) {
    Outgoing r;
    r.id = request.at("id").get<std::uint32_t>();
    r.url = request.at("url").get<std::string>();
    r.method = request.at("method").get<std::string>();
    for (const auto& pair : request.at("headers")) {
        r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    const Json& body = request.at("body");
    const auto& kind = body.at("kind").get_ref<const std::string&>();
    if (kind == "text") {
        auto text = body.find("text");
        if (text == body.end() || text->is_null()) {
            return std::unexpected(argument_error("missing member \"text\""));
        }
        r.body = TextBody{text->get<std::string>()};
    } else if (kind == "stream") {
        StreamBody stream;
        if (auto length = body.find("length"); length != body.end() && !length->is_null()) {
            bool fits = length->is_number_unsigned() ||
                        (length->is_number_integer() && length->get<std::int64_t>() >= 0);
            if (!fits) {
                return std::unexpected(
                    argument_error("member \"length\": expected an integer from 0 to " +
                                   std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                                   ", found " + describe_json(*length)));
            }
            stream.length = length->get<std::uint64_t>();
        }
        r.body = stream;
    }
    return r;
}

asio::awaitable<std::expected<Json, std::string>> http_request(RequestContext ctx, Outgoing r) {
    // A streamed body comes through the record http_open made. When that record is gone, a page
    // load ended the upload before the request began; a fresh record would wait for a body its
    // page can no longer send.
    auto record = std::holds_alternative<StreamBody>(r.body) ? ctx.exchanges.get(r.id)
                                                             : ctx.exchanges.open(r.id);
    if (!record) {
        co_return std::unexpected(std::string("aborted"));
    }
    std::uint32_t id = r.id;
    // Named first: the operands of a co_await expression should not be temporaries built from
    // moved arguments.
    bool foreign_record = false;
    auto steps = perform_safely(ctx, record, std::move(r), &foreign_record);
    auto cancelled = record->cancel.wait();
    auto race = co_await (std::move(steps) || std::move(cancelled));
    Outcome outcome = race.index() == 0 ? std::move(std::get<0>(race))
                                        : Outcome(std::unexpected(std::string("aborted")));
    if (foreign_record) {
        // The record and its body belong to the request that took the body first; dropping
        // them here would leave that request beyond the reach of any abort.
        co_return std::unexpected(std::move(outcome.error()));
    }
    // A request that never took the upload source drops it, so that a write waiting for room
    // finishes with false instead of waiting for a reader that never comes.
    if (auto source = record->take_upload_source()) {
        source->close();
    }
    record->finished.store(true);
    if (outcome && record->cancel.is_set()) {
        outcome = std::unexpected(std::string("aborted"));
        auto lock = co_await record->body_lock.lock();
        record->body.reset();
    }
    if (!outcome || !outcome->readable) {
        ctx.exchanges.remove(id, record);
    }
    if (!outcome) {
        co_return std::unexpected(std::move(outcome.error()));
    }
    co_return std::move(outcome->head);
}

void http_open(Exchanges& exchanges, std::uint32_t id) {
    (void)exchanges.open(id);
}

void drop_upload_source(Exchanges& exchanges, std::uint32_t id) {
    if (auto record = exchanges.get(id)) {
        if (auto source = record->take_upload_source()) {
            source->close();
        }
    }
}

asio::awaitable<bool> http_write(Exchanges& exchanges, std::uint32_t id, Bytes chunk) {
    auto record = exchanges.get(id);
    if (!record) {
        co_return false;
    }
    auto lock = co_await record->upload_lock.lock();
    if (chunk.empty()) {
        // Ends the body: the marker goes behind the chunks already queued, once there is room.
        auto sender = std::exchange(record->upload, nullptr);
        if (!sender) {
            co_return false;
        }
        bool placed = co_await sender->send({}, record->cancel);
        co_return placed;
    }
    if (!record->upload) {
        co_return false;
    }
    co_return co_await record->upload->send(std::move(chunk), record->cancel);
}

namespace {

// One read's answer from its first body item and whatever else is there already, up to about
// READ_LIMIT. The caller holds the body lock.
std::expected<Bytes, std::string> gather_read(Exchanges& exchanges, std::uint32_t id,
                                              const std::shared_ptr<Exchange>& record,
                                              BodySlot& slot, BodyItem first) {
    Transfer& stream = slot.stream->transfer();
    Bytes buffer;
    bool last = false;
    std::optional<BodyItem> item = std::move(first);
    while (item) {
        if (auto* chunk = std::get_if<Bytes>(&*item)) {
            if (buffer.empty()) {
                buffer.reserve(std::max(READ_LIMIT, chunk->size()) + 256 * 1024);
            }
            buffer.insert(buffer.end(), chunk->begin(), chunk->end());
        } else if (auto* error = std::get_if<BodyError>(&*item)) {
            if (buffer.empty()) {
                exchanges.remove(id, record);
                return std::unexpected(error->text);
            }
            slot.pending_error = error->text;
            break;
        } else {
            last = true;
            exchanges.remove(id, record);
            break;
        }
        if (buffer.size() >= READ_LIMIT) {
            break;
        }
        item = stream.try_next();
    }
    buffer.push_back(last ? 1 : 0);
    return buffer;
}

} // namespace

asio::awaitable<std::expected<Bytes, std::string>> http_read(Exchanges& exchanges,
                                                             std::uint32_t id) {
    auto record = exchanges.get(id);
    if (!record) {
        co_return std::unexpected(std::string("aborted"));
    }
    auto lock = co_await record->body_lock.lock();
    if (!record->body) {
        co_return std::unexpected(std::string("the response has no body"));
    }
    auto& slot = *record->body;
    if (slot.pending_error) {
        exchanges.remove(id, record);
        co_return std::unexpected(*std::exchange(slot.pending_error, std::nullopt));
    }
    auto next = next_item(slot.stream->transfer());
    auto cancelled = record->cancel.wait();
    auto race = co_await (std::move(next) || std::move(cancelled));
    BodyItem first =
        race.index() == 0 ? std::move(std::get<0>(race).item) : BodyItem(BodyError{"aborted"});
    co_return gather_read(exchanges, id, record, slot, std::move(first));
}

std::optional<std::expected<Bytes, std::string>> http_read_ready(Exchanges& exchanges,
                                                                 std::uint32_t id) {
    auto record = exchanges.get(id);
    // Whatever is not a plain read of bytes that are there (an abort, a missing body, an error
    // kept from the last read, a read already waiting) goes the asynchronous way.
    if (!record || record->cancel.is_set()) {
        return std::nullopt;
    }
    auto lock = record->body_lock.try_lock();
    if (!lock || !record->body || record->body->pending_error) {
        return std::nullopt;
    }
    auto first = record->body->stream->transfer().try_next();
    if (!first) {
        return std::nullopt;
    }
    return gather_read(exchanges, id, record, *record->body, std::move(*first));
}

void http_abort(Exchanges& exchanges, std::uint32_t id) {
    auto record = exchanges.open(id);
    record->cancel.set();
    if (record->finished.load()) {
        exchanges.remove(id, record);
    }
}

} // namespace parvel::http
