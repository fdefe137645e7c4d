// parvel-url: reads "input" or "input<TAB>base" lines on standard input and writes one JSON
// object per line with the URL's getters, or {"failure":true,"error":...}.

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

// An ordered_json keeps keys in insertion order, so "failure" is printed before "error".
nlohmann::ordered_json failure(const std::string& error) {
    return {{"failure", true}, {"error", error}};
}

nlohmann::ordered_json describe(const parvel::url::Url& u) {
    return {
        {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
        {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
        {"port", u.port_text()},    {"pathname", u.pathname()}, {"search", u.search()},
        {"hash", u.hash()},
    };
}

// Only the first tab separates: "a<TAB>b<TAB>c" gives input "a" and base "b<TAB>c".
nlohmann::ordered_json answer(const std::string& line) {
    const auto tab = line.find('\t');
    // Without a tab, find returns npos and substr(0, npos) takes the whole line.
    const std::string input = line.substr(0, tab);
    if (tab == std::string::npos) {
        auto parsed = parvel::url::parse(input);
        return parsed ? describe(*parsed) : failure(parsed.error());
    }
    // The base is parsed first; if it fails, its error is the answer and the input is not parsed.
    auto base = parvel::url::parse(std::string_view(line).substr(tab + 1));
    if (!base) {
        return failure(base.error());
    }
    auto parsed = parvel::url::parse(input, &*base);
    return parsed ? describe(*parsed) : failure(parsed.error());
}

} // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        // getline removes only the newline, so a CRLF line would otherwise leave '\r' on the URL.
        // Blank lines still get an answer, keeping output lines paired with input lines.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Indent -1 keeps each object on one line; replace substitutes invalid UTF-8, where the
        // default handler would throw.
        std::cout << answer(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n'
                  << std::flush;
    }
    return 0;
}
