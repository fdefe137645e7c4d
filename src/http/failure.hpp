#pragma once

#include <string>

#include <curl/curl.h>

namespace parvel::http {

// The causes of a curl failure, most general first, joined with ": ": curl's description of
// the code, its detailed message (which names the host, never the URL) and the operating
// system's text for the socket error, each left out when empty or already said.
std::string curl_failure_causes(CURLcode code, const char* detail, int os_errno);

} // namespace parvel::http
