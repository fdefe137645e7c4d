#pragma once

// The updater's requests through the HTTP client: release descriptions and installer downloads.
// Redirects are followed (at most 10), and only to https.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http/client.hpp"
#include "updates/find.hpp"

namespace parvel::updates {

// A release description is read whole and its notes go to the page, so its size is capped.
inline constexpr std::size_t max_description = std::size_t{4} << 20;
inline constexpr std::string_view description_too_large =
    "the updater response is larger than 4 MiB";

// GET with Accept "application/json". The body of a status in 200–299 is read whole, up to
// `max_description` bytes: a longer one (announced or received) fails as
// `description_too_large`, and the rest of it is not read. Other statuses answer with no body.
boost::asio::awaitable<FetchAnswer> fetch_description(http::Client& client, std::string url);

// "Download request failed with status: 404 Not Found".
[[nodiscard]] std::string download_status_error(long status);

// Receives each chunk with the running total and the announced size; an error ends the download
// with that text.
using OnChunk = std::function<boost::asio::awaitable<std::expected<void, std::string>>(
    std::span<const std::uint8_t> chunk, std::uint64_t received,
    std::optional<std::uint64_t> total)>;

// GET with Accept "application/octet-stream", handing every chunk to `on_chunk` in order. A
// status outside 200–299 fails with download_status_error; a transfer that breaks off with the
// transfer's error.
boost::asio::awaitable<std::expected<void, std::string>>
download(http::Client& client, std::string url, OnChunk on_chunk);

} // namespace parvel::updates
