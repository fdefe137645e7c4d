#include "socket/task.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "runtime/no_throw.hpp"
#include "runtime/signal.hpp"

namespace parvel::socket {
namespace {

using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;
namespace websocket = beast::websocket;

// A batch of texts ends once its frames reach this size; the rest waits for the next write.
constexpr std::size_t batch_limit = 256U << 10;

struct CloseResult {
    std::uint16_t code = 1006;
    std::string reason;
};

Json event(std::string_view type) {
    Json e = Json::object();
    e["t"] = type;
    return e;
}

CloseResult from_close_frame(const websocket::close_reason& frame) {
    if (frame.code == websocket::close_code::none) {
        return {1005, {}};
    }
    return {static_cast<std::uint16_t>(frame.code), std::string(frame.reason.c_str())};
}

// How the reading side of an open connection ended.
struct ReadEnd {
    enum Kind { server_close, error, end_of_stream } kind = end_of_stream;
    CloseResult result;
    std::string message; // for errors
};

bool is_end_of_stream(const error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == beast::http::error::end_of_stream;
}

std::string read_error_text(const error_code& ec) {
    return ec.message();
}

class OpenSocket {
public:
    OpenSocket(SocketTask& task, std::unique_ptr<WebSocket> ws) : task_(task), ws_(std::move(ws)) {}

    // Phase "open", then "closing" when we close first. Answers the close result.
    asio::awaitable<CloseResult> run() {
        auto executor = co_await asio::this_coro::executor;
        // Closing handshakes started by either side are bounded by the framing library too.
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = task_.client->settings().closing_timeout;
        limits.idle_timeout = websocket::stream_base::none();
        limits.keep_alive_pings = false;
        ws_->set_option(limits);

        // The reader runs on its own until the connection ends, and then wakes the command
        // side, which looks at the reader's end before each command it takes.
        read_done_ = std::make_unique<Signal>(executor);
        asio::co_spawn(executor, read_loop(), asio::detached);

        // A command taken from the queue but not acted on yet (it ended a batch of texts).
        std::optional<std::optional<SocketCommand>> held;
        for (;;) {
            std::optional<SocketCommand> command;
            if (held) {
                command = std::move(*held);
                held.reset();
            } else {
                if (read_done_->is_set()) {
                    co_return finish_read_end();
                }
                auto next = co_await task_.queue->wait_next();
                if (!next) {
                    continue;
                }
                command = std::move(*next);
            }
            if (!command) {
                co_return co_await close(1001, std::string());
            }
            if (command->kind == SocketCommand::Kind::close) {
                co_return co_await close(command->code, std::move(command->text));
            }
            auto sent = co_await send_texts(std::move(*command));
            if (sent.failed) {
                co_await stop_reader();
                co_return CloseResult{};
            }
            held = std::move(sent.held);
        }
    }

private:
    // What ended a batch of texts: a failed write, or the command taken after the last text
    // (empty inner value: the queue ended), if one was taken.
    struct BatchEnd {
        bool failed = false;
        std::optional<std::optional<SocketCommand>> held;
    };

    // Sends `first` and the texts queued right behind it, each message whole and in order. A
    // text with nothing behind it goes straight out; several go in one write of all their frames
    // (up to `batch_limit` bytes).
    asio::awaitable<BatchEnd> send_texts(SocketCommand first) {
        BatchEnd end;
        auto behind = task_.queue->try_next();
        if (!behind) {
            end.failed = co_await send_text(first);
            co_return end;
        }
        auto& gather = ws_->next_layer().next_layer();
        gather.begin_batch();
        std::optional<SocketCommand> text = std::move(first);
        while (text) {
            end.failed = co_await send_text(*text);
            text.reset();
            if (end.failed || gather.gathered() >= batch_limit) {
                break;
            }
            if (!behind) {
                behind = task_.queue->try_next();
            }
            if (behind && *behind && (*behind)->kind == SocketCommand::Kind::text) {
                text = std::move(**behind);
                behind.reset();
            }
        }
        // A command taken but not sent (a close, the queue's end, or a text a full batch left
        // out) is the caller's next.
        end.held = std::move(behind);
        const error_code flushed = co_await gather.end_batch();
        end.failed = end.failed || flushed;
        co_return end;
    }

    // True when the write failed.
    asio::awaitable<bool> send_text(const SocketCommand& command) {
        ws_->text(true);
        auto [ec, written] = co_await ws_->async_write(asio::buffer(command.text), no_throw);
        co_return static_cast<bool>(ec);
    }

    asio::awaitable<void> read_loop() {
        beast::flat_buffer buffer;
        for (;;) {
            auto [ec, length] = co_await ws_->async_read(buffer, no_throw);
            if (ec) {
                ReadEnd end;
                if (ec == websocket::error::closed) {
                    end.kind = ReadEnd::server_close;
                    end.result = from_close_frame(ws_->reason());
                } else if (!is_end_of_stream(ec) && ec != asio::error::operation_aborted) {
                    end.kind = ReadEnd::error;
                    end.message = read_error_text(ec);
                }
                read_end_ = std::move(end);
                read_done_->set();
                task_.queue->wake();
                co_return;
            }
            // While we close, what still arrives is dropped.
            if (!closing_) {
                auto data = buffer.data();
                auto* bytes = static_cast<const std::uint8_t*>(data.data());
                if (ws_->got_text()) {
                    Json e = event("text");
                    e["data"] = std::string(reinterpret_cast<const char*>(bytes), data.size());
                    task_.events(std::move(e));
                } else {
                    task_.events(bridge::Bytes(bytes, bytes + data.size()));
                }
            }
            buffer.consume(buffer.size());
        }
    }

    asio::awaitable<void> wait_read_end() { co_await read_done_->wait(); }

    CloseResult finish_read_end() {
        switch (read_end_->kind) {
        case ReadEnd::server_close:
            return read_end_->result;
        case ReadEnd::error: {
            Json e = event("error");
            e["message"] = read_end_->message;
            task_.events(std::move(e));
            return {};
        }
        case ReadEnd::end_of_stream:
            return {};
        }
        return {};
    }

    // Ends the connection at once and lets the reader finish.
    asio::awaitable<void> stop_reader() {
        error_code ignored;
        beast::get_lowest_layer(*ws_).close(ignored);
        co_await wait_read_end();
    }

    // Sends our close frame and waits for the server's, five seconds at most in all.
    // (Separate parameters: GCC 12 mishandles braced aggregates passed to coroutines.)
    asio::awaitable<CloseResult> close(std::uint16_t code, std::string reason) {
        closing_ = true;
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer limit(executor, task_.client->settings().closing_timeout);
        CloseResult result;
        auto closed =
            co_await (send_close_and_wait(code, std::move(reason), result) || give_up_at(limit));
        if (closed.index() == 1) {
            result = {};
        }
        co_await stop_reader();
        co_return result;
    }

    // (Member coroutines rather than capturing lambdas: GCC 12 corrupts captured state of
    // coroutine lambdas.)
    asio::awaitable<void> send_close_and_wait(std::uint16_t code, std::string reason,
                                              CloseResult& result) {
        websocket::close_reason frame(static_cast<websocket::close_code>(code), reason);
        auto [ec] = co_await ws_->async_close(frame, no_throw);
        co_await wait_read_end();
        if (read_end_->kind == ReadEnd::server_close) {
            result = read_end_->result;
        } else if (!ec) {
            result = from_close_frame(ws_->reason());
        }
    }

    // No answer in time: drop the connection so the close gives up at once.
    asio::awaitable<void> give_up_at(asio::steady_timer& limit) {
        co_await limit.async_wait(asio::use_awaitable);
        error_code ignored;
        beast::get_lowest_layer(*ws_).close(ignored);
    }

    SocketTask& task_;
    std::unique_ptr<WebSocket> ws_;
    std::unique_ptr<Signal> read_done_;
    std::optional<ReadEnd> read_end_;
    bool closing_ = false;
};

} // namespace

asio::awaitable<void> run_socket(SocketTask task) {
    auto executor = co_await asio::this_coro::executor;
    CloseResult result;

    // Connecting: the handshake races a close order and the time limit. It runs on its own so
    // that losing the race abandons it at once instead of waiting for it to notice.
    struct Connecting {
        explicit Connecting(asio::any_io_executor ex) : done(std::move(ex)) {}
        Signal done;
        std::optional<std::expected<OpenedSocket, std::string>> outcome;
        std::shared_ptr<HandshakeAbort> abort = std::make_shared<HandshakeAbort>();
    };
    auto connecting = std::make_shared<Connecting>(executor);
    asio::co_spawn(
        executor,
        [](std::shared_ptr<Connecting> c, std::shared_ptr<SocketClient> client, url::Url url,
           std::vector<std::string> protocols) -> asio::awaitable<void> {
            auto outcome = co_await client->open(std::move(url), std::move(protocols), c->abort);
            c->outcome = std::move(outcome);
            c->done.set();
        }(connecting, task.client, task.url, task.protocols),
        asio::detached);
    asio::steady_timer limit(executor, task.client->settings().handshake_timeout);
    auto first = co_await (connecting->done.wait() || task.queue->wait_for_close() ||
                           limit.async_wait(asio::use_awaitable));
    if (first.index() != 0) {
        (*connecting->abort)();
    }

    auto& opened = connecting->outcome;
    if (first.index() == 0 && *opened) {
        Json open = event("open");
        open["protocol"] = (*opened)->protocol;
        task.events(std::move(open));
        OpenSocket socket(task, std::move((*opened)->ws));
        result = co_await socket.run();
    } else if (first.index() == 0) {
        Json error = event("error");
        error["message"] = opened->error();
        task.events(std::move(error));
    } else if (first.index() == 2) {
        Json error = event("error");
        error["message"] = "handshake timed out";
        task.events(std::move(error));
    }
    // A close order or the end of the queue while connecting: close 1006 with no error.

    task.sockets->finished(task.id, task.queue);
    Json close = event("close");
    close["code"] = result.code;
    close["reason"] = result.reason;
    task.events(std::move(close));
}

} // namespace parvel::socket
