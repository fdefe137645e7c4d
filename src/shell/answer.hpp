#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace parvel::shell {

// The answer side of a one-shot question (a dialog): call it once, on the main thread.
template <class T> using Reply = std::move_only_function<void(T)>;

namespace detail {

// Hands the first answer to the waiting coroutine, which resumes right there; if every copy of
// the reply is dropped unanswered, the coroutine gets the fallback instead of waiting forever.
template <class T, class Handler> class Answer {
public:
    Answer(Handler handler, T fallback)
        : handler_(std::move(handler)), fallback_(std::move(fallback)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    // Dropped unanswered (say, by a shell that is shutting down): the fallback goes through the
    // coroutine's executor rather than into whatever is being torn down.
    ~Answer() {
        if (auto handler = std::exchange(handler_, std::nullopt)) {
            auto executor = boost::asio::get_associated_executor(*handler);
            boost::asio::post(executor,
                              [h = std::move(*handler), v = std::move(fallback_)]() mutable {
                                  std::move(h)(std::move(v));
                              });
        }
    }

    void give(T value) {
        if (auto handler = std::exchange(handler_, std::nullopt)) {
            std::move (*handler)(std::move(value));
        }
    }

private:
    std::optional<Handler> handler_;
    T fallback_;
};

} // namespace detail

// Starts `ask(reply)` and waits for the reply without blocking the thread. Meant for coroutines
// on the main thread: the reply resumes the coroutine inside the call that gives it, so what the
// coroutine does next happens before anything queued after the answer.
template <class T, class Ask> boost::asio::awaitable<T> ask(T fallback, Ask ask) {
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(T)>(
        [&ask, &fallback](auto handler) {
            using Handler = decltype(handler);
            auto answer = std::make_shared<detail::Answer<T, Handler>>(std::move(handler),
                                                                       std::move(fallback));
            ask(Reply<T>([answer](T value) { answer->give(std::move(value)); }));
        },
        boost::asio::use_awaitable);
}

} // namespace parvel::shell
