#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "http/client.hpp"

namespace parvel::http {

// Whether the web client may read a body: not for HEAD and not for 101, 204, 205 and 304.
bool readable(std::string_view method, long status);

// What a received header name becomes for the web client: the name in lower case when it is an
// HTTP token, nothing when it is not (an empty name, blanks or other separators inside), in
// which case the header line is dropped and the rest of the response kept.
std::optional<std::string> response_header_name(std::string_view received);

// Whether the client decodes the body: the response names a content coding other than
// "identity", and every coding it names is one of `known` (compared ignoring case). libcurl
// decodes every coding it knows (gzip, deflate, br, zstd), not only the gzip it asks for; a
// body with a coding it does not know is passed on undecoded, with its header, as browsers do.
bool body_decoded(const HeaderPairs& received, std::span<const std::string_view> known);

// The response headers as the web client sees them: [name, value] pairs, one per value, the
// values of a name adjacent in the order received, names in order of first appearance.
// "set-cookie" never appears, nor does a name `response_header_name` drops. Each byte of a
// value becomes the character of that code (ISO-8859-1). When the client decoded the body, the
// content coding and the length of the encoded body no longer describe what the web client
// gets and are left out. Linear in the size of the head.
Json response_headers(const HeaderPairs& received, bool decoded);

} // namespace parvel::http
