#pragma once

#include <string_view>

// HTTP status codes as both network bridges read them.
namespace parvel::net {

// Whether the status sends the client on to the response's Location: 301, 302, 303, 307, 308.
[[nodiscard]] constexpr bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The registered reason phrase of a status code; empty when the code has none.
[[nodiscard]] std::string_view reason_phrase(long status);

} // namespace parvel::net
