#include "http/head.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "http/request_rules.hpp"

namespace parvel::http {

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
    if (!ascii::is_token(received)) {
        return std::nullopt;
    }
    return ascii::to_lower(received);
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
