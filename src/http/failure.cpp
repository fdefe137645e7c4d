#include "http/failure.hpp"

#include <cstring>
#include <string_view>

namespace parvel::http {

std::string curl_failure_causes(CURLcode code, const char* detail, int os_errno) {
    std::string out = curl_easy_strerror(code);
    std::string_view more = detail ? std::string_view(detail) : std::string_view();
    while (!more.empty() && (more.back() == '\n' || more.back() == ' ')) {
        more.remove_suffix(1);
    }
    if (!more.empty() && more != out) {
        out += ": ";
        out += more;
    }
    if (os_errno != 0) {
        char buffer[256] = {};
        // GNU strerror_r returns the text, which may or may not live in `buffer`.
        std::string_view os = strerror_r(os_errno, buffer, sizeof buffer);
        if (!os.empty() && out.find(os) == std::string::npos) {
            out += ": ";
            out += os;
        }
    }
    return out;
}

} // namespace parvel::http
