#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parvel {

// Object members keep the order they were written in: the answers we send have a fixed key order.
using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a document may have; the outermost value is level 1.
// Nothing we exchange comes near it. The JSON library copies, compares and writes documents
// recursively, so a deeper one is refused while it is read, before any of it is built.
inline constexpr std::size_t max_json_depth = 64;

// The objects of a document that held a member name twice. Only the paths leading to such
// objects are kept, each step once, so the record grows at most linearly with the document.
// Paths are JSON pointers: "" for the root, "/request", "/request/body", "/a~1b" for key "a/b".
// An object that a later repeated member replaced still counts.
class RepeatedMembers {
public:
    [[nodiscard]] bool empty() const { return nodes_.empty(); }
    // True when the object at `pointer` itself repeated a member.
    [[nodiscard]] bool at(std::string_view pointer) const;
    // True when the value at `pointer`, or anything inside it, repeated a member.
    [[nodiscard]] bool within(std::string_view pointer) const;
    // The record of the value at `pointer`, with paths relative to it.
    [[nodiscard]] RepeatedMembers below(std::string_view pointer) const;
    // The pointer of every object that repeated a member, outer objects before inner ones.
    [[nodiscard]] std::vector<std::string> pointers() const;

    // For the reader: the root step, a new step under `parent` (an escaped reference token),
    // and the mark on the object a step leads to.
    std::size_t root();
    std::size_t add_step(std::size_t parent, std::string token);
    void mark(std::size_t step) { nodes_[step].repeats = true; }

private:
    struct Node {
        std::string token;
        std::vector<std::size_t> children;
        bool repeats = false;
    };
    // Every step a pointer may lead to (more than one where a member name repeated).
    [[nodiscard]] std::vector<std::size_t> find(std::string_view pointer) const;
    void copy_from(const RepeatedMembers& other, std::size_t from, std::size_t to);

    std::vector<Node> nodes_; // nodes_[0] is the root once anything is marked
};

// A parsed JSON document that remembers which objects repeated a member. The plain parser keeps
// the last value silently, but callers must be able to refuse such input.
struct TrackedJson {
    Json value;
    RepeatedMembers repeated;

    // True when the object at `pointer`, or anything inside it, repeated a member.
    [[nodiscard]] bool repeats_within(std::string_view pointer) const {
        return repeated.within(pointer);
    }
    // The same document narrowed to the value at `pointer` (which must exist).
    [[nodiscard]] TrackedJson at(std::string_view pointer) const;
};

// Strict RFC 8259 parsing (no comments, no trailing commas, no byte-order mark, nothing but white
// space after the value, no NUL byte anywhere), nesting at most
// `max_json_depth` levels. The error is a short English description of the first problem.
// A repeated member keeps its first position and takes the last value.
std::expected<TrackedJson, std::string> parse_tracked(std::string_view text);

// A member name escaped as a JSON pointer reference token ("~" as "~0", "/" as "~1").
std::string json_pointer_token(std::string_view key);

// Short description of a JSON value's kind for error messages: "a string", "null", "1.5", ...
std::string describe_json(const Json& value);

} // namespace parvel
