#pragma once

#include <string_view>

#include "core/json.hpp"
#include "http/client.hpp"

namespace parvel::http {

// The registered reason phrase of a status code; empty when the code has none.
std::string_view reason_phrase(long status);

// Whether the web client may read a body: not for HEAD and not for 101, 204, 205 and 304.
bool readable(std::string_view method, long status);

// The response headers as the web client sees them: [name, value] pairs, one per value, the
// values of a name adjacent in the order received, names in order of first appearance.
// "set-cookie" never appears. Each byte of a value becomes the character of that code
// (ISO-8859-1). When the client decoded a gzip body, the encoding and the length of the
// encoded body no longer describe what the web client gets and are left out.
Json response_headers(const HeaderPairs& received);

} // namespace parvel::http
