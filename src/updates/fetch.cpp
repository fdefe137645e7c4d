#include "updates/fetch.hpp"

#include <charconv>

#include "net/status.hpp"
#include "url/url.hpp"

namespace parvel::updates {
namespace asio = boost::asio;

namespace {

constexpr int max_redirects = 10;

struct Opened {
    http::ResponseHead head;
    std::shared_ptr<http::Transfer> transfer;
};

std::optional<std::string_view> header(const http::ResponseHead& head, std::string_view name) {
    for (const auto& [key, value] : head.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// The next URL of a redirect, resolved against the one that answered; only https is followed.
std::expected<std::string, std::string> redirect_target(const std::string& from,
                                                        std::string_view location) {
    auto base = url::parse(from);
    if (!base) {
        return std::unexpected("invalid URL: " + base.error());
    }
    auto next = url::parse(location, &*base);
    if (!next) {
        return std::unexpected("invalid redirect location: " + next.error());
    }
    if (next->scheme() != "https") {
        return std::unexpected(std::string(insecure_endpoint));
    }
    return next->href();
}

// Sends GET and waits for a head that is not a redirect.
asio::awaitable<std::expected<Opened, std::string>> open(http::Client& client, std::string url,
                                                         std::string accept) {
    for (int hop = 0;; ++hop) {
        auto transfer = client.start({.method = "GET",
                                      .url = url,
                                      .headers = {{"accept", accept}},
                                      .body = {},
                                      .length = {}});
        auto head = co_await transfer->head();
        if (!head) {
            co_return std::unexpected(std::move(head.error()));
        }
        const auto location = header(*head, "location");
        if (!net::is_redirect(head->status) || !location) {
            co_return Opened{std::move(*head), std::move(transfer)};
        }
        transfer->cancel();
        if (hop == max_redirects) {
            co_return std::unexpected(std::string("too many redirects"));
        }
        auto next = redirect_target(url, *location);
        if (!next) {
            co_return std::unexpected(std::move(next.error()));
        }
        url = std::move(*next);
    }
}

std::optional<std::uint64_t> content_length(const http::ResponseHead& head) {
    auto value = header(head, "content-length");
    if (!value) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    const auto* end = value->data() + value->size();
    auto [at, error] = std::from_chars(value->data(), end, n);
    if (error != std::errc() || at != end) {
        return std::nullopt;
    }
    return n;
}

} // namespace

asio::awaitable<FetchAnswer> fetch_description(http::Client& client, std::string url) {
    auto opened = co_await open(client, std::move(url), "application/json");
    if (!opened) {
        co_return FetchFailure{std::move(opened.error())};
    }
    FetchResponse response{.status = static_cast<int>(opened->head.status), .body = {}};
    // Only a description is read: the search skips any other status whatever its body.
    if (response.status < 200 || response.status > 299) {
        opened->transfer->cancel();
        co_return response;
    }
    // An announced length over the cap is refused before any of the body is read.
    if (const auto length = content_length(opened->head); length && *length > max_description) {
        opened->transfer->cancel();
        co_return FetchFailure{std::string(description_too_large)};
    }
    while (true) {
        auto item = co_await opened->transfer->next();
        if (auto* bytes = std::get_if<http::Bytes>(&item)) {
            if (bytes->size() > max_description - response.body.size()) {
                opened->transfer->cancel();
                co_return FetchFailure{std::string(description_too_large)};
            }
            response.body.append(bytes->begin(), bytes->end());
        } else if (auto* error = std::get_if<http::BodyError>(&item)) {
            co_return FetchFailure{std::move(error->text)};
        } else {
            co_return response;
        }
    }
}

std::string download_status_error(long status) {
    std::string text = "Download request failed with status: " + std::to_string(status);
    if (auto reason = net::reason_phrase(status); !reason.empty()) {
        text += " ";
        text += reason;
    }
    return text;
}

asio::awaitable<std::expected<void, std::string>> download(http::Client& client, std::string url,
                                                           OnChunk on_chunk) {
    auto opened = co_await open(client, std::move(url), "application/octet-stream");
    if (!opened) {
        co_return std::unexpected(std::move(opened.error()));
    }
    if (opened->head.status < 200 || opened->head.status > 299) {
        opened->transfer->cancel();
        co_return std::unexpected(download_status_error(opened->head.status));
    }
    const auto total = content_length(opened->head);
    std::uint64_t received = 0;
    while (true) {
        auto item = co_await opened->transfer->next();
        if (auto* bytes = std::get_if<http::Bytes>(&item)) {
            received += bytes->size();
            // Named before it is awaited (the GCC 12 note in runtime/blocking.hpp).
            auto handled = on_chunk(*bytes, received, total);
            if (auto kept = co_await std::move(handled); !kept) {
                opened->transfer->cancel();
                co_return std::unexpected(std::move(kept.error()));
            }
        } else if (auto* error = std::get_if<http::BodyError>(&item)) {
            co_return std::unexpected(std::move(error->text));
        } else {
            co_return std::expected<void, std::string>{};
        }
    }
}

} // namespace parvel::updates
