#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace parvel {

// The completion token for an operation whose failure is an expected outcome: `co_await` gives
// a tuple of the error code and the results instead of throwing. An operation whose failure is
// exceptional takes plain asio::use_awaitable.
inline constexpr auto no_throw = boost::asio::as_tuple(boost::asio::use_awaitable);

} // namespace parvel
