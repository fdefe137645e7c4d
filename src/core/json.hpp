#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parvel {

// Object members keep the order they were written in: the answers we send have a fixed key order.
using Json = nlohmann::ordered_json;

// A parsed JSON document that remembers which objects repeated a member. The plain parser keeps
// the last value silently, but callers must be able to refuse such input.
struct TrackedJson {
    Json value;
    // JSON pointers ("" for the root, "/request", "/request/body") of every object that held a
    // member name twice.
    std::vector<std::string> repeated;

    // True when the object at `pointer`, or anything inside it, repeated a member.
    bool repeats_within(std::string_view pointer) const;
    // The same document narrowed to the value at `pointer` (which must exist).
    TrackedJson at(std::string_view pointer) const;
};

// Strict RFC 8259 parsing (no comments, no trailing commas, no byte-order mark). The error is a
// short English description of the first problem.
std::expected<TrackedJson, std::string> parse_tracked(std::string_view text);

// A member name escaped as a JSON pointer reference token ("~" as "~0", "/" as "~1").
std::string json_pointer_token(std::string_view key);

// Short description of a JSON value's kind for error messages: "a string", "null", "1.5", ...
std::string describe_json(const Json& value);

} // namespace parvel
