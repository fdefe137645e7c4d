#pragma once

#include <string>
#include <string_view>

#include <curl/curl.h>

namespace parvel::http {

// The causes of a failure, most general first, joined with ": ": `first`, then each part of
// `detail` (itself a ": "-joined chain), then the operating system's text `os`. A part that was
// already said is left out, and so is `os` when the chain already names a system error.
std::string join_causes(std::string_view first, std::string_view detail, std::string_view os);

// Whether `text` is the operating system's description of some errno value.
bool is_os_error_text(std::string_view text);

// The causes of a curl failure: curl's description of the code, its detailed message (which
// names the host, never the URL) and the operating system's text for the socket error.
std::string curl_failure_causes(CURLcode code, const char* detail, int os_errno);

} // namespace parvel::http
