#include "http/head.hpp"

#include <algorithm>
#include <utility>

#include "http/request_rules.hpp"

namespace parvel::http {

std::string_view reason_phrase(long status) {
    static constexpr std::pair<long, std::string_view> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    auto it = std::ranges::find(phrases, status, &std::pair<long, std::string_view>::first);
    return it == std::ranges::end(phrases) ? std::string_view() : it->second;
}

bool readable(std::string_view method, long status) {
    return method != "HEAD" && status != 101 && status != 204 && status != 205 && status != 304;
}

namespace {

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

} // namespace

std::optional<std::string> response_header_name(std::string_view received) {
    if (!is_token(received)) {
        return std::nullopt;
    }
    std::string name(received);
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return name;
}

bool body_decoded(const HeaderPairs& received) {
    for (const auto& [name, value] : received) {
        if (name != "content-encoding") {
            continue;
        }
        // A list of codings, applied in order; any but "identity" was undone by the client.
        std::string_view rest = value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            std::string_view coding = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) {
                coding.remove_prefix(1);
            }
            while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
                coding.remove_suffix(1);
            }
            auto lowered = response_header_name(coding);
            if (!coding.empty() && (!lowered || *lowered != "identity")) {
                return true;
            }
        }
    }
    return false;
}

Json response_headers(const HeaderPairs& received) {
    bool decoded = body_decoded(received);
    std::vector<std::string> order;
    for (const auto& [raw, value] : received) {
        auto name = response_header_name(raw);
        if (name && std::ranges::find(order, *name) == order.end()) {
            order.push_back(*name);
        }
    }
    Json out = Json::array();
    for (const auto& name : order) {
        if (name == "set-cookie" ||
            (decoded && (name == "content-encoding" || name == "content-length"))) {
            continue;
        }
        for (const auto& [n, value] : received) {
            if (response_header_name(n) == name) {
                out.push_back(Json::array({name, latin1_to_utf8(value)}));
            }
        }
    }
    return out;
}

} // namespace parvel::http
