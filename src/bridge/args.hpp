#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace parvel::bridge {

// The JSON shapes a command argument (or a member of a compound argument) may take.
enum class ArgKind {
    boolean,
    string,
    u16,
    u32,
    i64,
    number,       // any JSON number
    choice,       // a string from a fixed list
    channel,      // a page callback, passed as a channel number
    string_array, // array of strings
    string_pairs, // array of two-element [string, string] arrays
    object,       // compound: an object with its own member list; repeated members are refused
    any,
};

struct ArgSpec {
    std::string name;
    ArgKind kind = ArgKind::any;
    bool optional = false; // a missing or null optional member is left out
    std::vector<std::string> choices;
    std::vector<ArgSpec> members; // for ArgKind::object

    static ArgSpec of(std::string name, ArgKind kind) {
        return ArgSpec{std::move(name), kind, false, {}, {}};
    }
    static ArgSpec choice(std::string name, std::vector<std::string> choices) {
        return ArgSpec{std::move(name), ArgKind::choice, false, std::move(choices), {}};
    }
    static ArgSpec compound(std::string name, std::vector<ArgSpec> members) {
        return ArgSpec{std::move(name), ArgKind::object, false, {}, std::move(members)};
    }
    ArgSpec as_optional() && {
        optional = true;
        return std::move(*this);
    }
};

// Arguments that passed their schema. Accessors are only called for declared arguments, so a
// failed access is a programming error and throws std::logic_error.
class Args {
public:
    Args() = default;
    explicit Args(Json values) : values_(std::move(values)) {}

    [[nodiscard]] bool boolean(std::string_view name) const;
    [[nodiscard]] const std::string& string(std::string_view name) const;
    [[nodiscard]] std::uint32_t u32(std::string_view name) const;
    [[nodiscard]] std::uint16_t u16(std::string_view name) const;
    [[nodiscard]] std::int64_t i64(std::string_view name) const;
    [[nodiscard]] std::uint32_t channel(std::string_view name) const { return u32(name); }
    [[nodiscard]] const Json& json(std::string_view name) const;
    [[nodiscard]] bool has(std::string_view name) const;

private:
    [[nodiscard]] const Json& get(std::string_view name) const;
    Json values_ = Json::object();
};

// Checks the call's arguments against the schema, in schema order; the first failure is the
// answer. Keys the schema does not list are ignored.
std::expected<Args, std::string>
decode_args(std::string_view command, const std::vector<ArgSpec>& schema, const TrackedJson& args);

// The raw-body convention: the id of the target travels in the "x-id" header.
std::expected<std::uint32_t, std::string>
parse_x_id(const std::vector<std::pair<std::string, std::string>>& headers);

// Strict decimal unsigned 32-bit number with an optional leading '+'.
std::optional<std::uint32_t> parse_u32_header(std::string_view value);

} // namespace parvel::bridge
