#pragma once

#include <cstddef>

#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

namespace parvel::socket {

// Completes a stream layer's read or write with `n` bytes and no error, never inside the
// initiating call; `io_object` gives the executor.
template <class Token, class IoObject>
auto done_at_once(std::size_t n, Token&& token, IoObject& io_object) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        [n, posted = false](auto& self) mutable {
            if (!posted) {
                posted = true;
                boost::asio::post(std::move(self));
                return;
            }
            self.complete(boost::system::error_code{}, n);
        },
        token, io_object);
}

} // namespace parvel::socket
