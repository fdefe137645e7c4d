#include "http/head.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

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

bool body_decoded(const HeaderPairs& received, std::span<const std::string_view> known) {
    bool coded = false;
    for (const auto& [name, value] : received) {
        if (name != "content-encoding") {
            continue;
        }
        // A list of codings, applied in order; "identity" changes nothing.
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
            if (coding.empty()) {
                continue;
            }
            const std::string lowered = ascii::to_lower(coding);
            if (lowered == "identity") {
                continue;
            }
            if (std::ranges::find(known, std::string_view(lowered)) == known.end()) {
                return false;
            }
            coded = true;
        }
    }
    return coded;
}

Json response_headers(const HeaderPairs& received, bool decoded) {
    // One group of values per name, in order of the name's first appearance; the index finds a
    // name's group in constant time, so a head of many names costs no more than its size.
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::pair<std::string, std::vector<const std::string*>>> groups;
    for (const auto& [raw, value] : received) {
        auto name = response_header_name(raw);
        if (!name || *name == "set-cookie" ||
            (decoded && (*name == "content-encoding" || *name == "content-length"))) {
            continue;
        }
        auto [at, fresh] = index.try_emplace(*name, groups.size());
        if (fresh) {
            groups.emplace_back(std::move(*name), std::vector<const std::string*>{});
        }
        groups[at->second].second.push_back(&value);
    }
    Json out = Json::array();
    for (const auto& [name, values] : groups) {
        for (const std::string* value : values) {
            out.push_back(Json::array({name, latin1_to_utf8(*value)}));
        }
    }
    return out;
}

} // namespace parvel::http
