/*
 * Checks the JSON sent with a command against the command's list of ArgSpec, and reads the numeric
 * x-id header of raw-body calls. decode_args walks the schema and hands each argument it finds to
 * check, which tests the shape with matches, words a failure with expectation and calls itself for
 * the members of an object. Values that pass are copied into a new object owned by Args, whose
 * typed getters convert without testing again. Bad input comes back as text in std::unexpected.
 */
#include "bridge/args.hpp"

#include <limits>
#include <stdexcept>

#include "core/ascii.hpp"

namespace parvel::bridge {
namespace {

// dump() adds the quotes and escapes each choice, so the choices a and b read as "a", "b" in the
// message.
std::string quoted_list(const std::vector<std::string>& choices) {
    std::string out;
    for (const auto& c : choices) {
        if (!out.empty()) {
            out += ", ";
        }
        out += Json(c).dump();
    }
    return out;
}

bool is_integer(const Json& v) {
    return v.is_number_integer();
}

// Range check on a JSON integer (floats such as 7.0 are not integers).
bool fits(const Json& v, std::int64_t lo, std::uint64_t hi) {
    // Unsigned values are tested first because a number above the int64 range would wrap if read
    // as signed: 9223372036854775808 is compared with hi as it is and refused for i64. The low
    // bound is skipped here, which holds as long as callers pass a lo of zero or less.
    if (v.is_number_unsigned()) {
        return v.get<std::uint64_t>() <= hi;
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        // A negative n must not reach the cast, where -1 would become 18446744073709551615 and
        // exceed every hi.
        return n >= lo && (n < 0 || static_cast<std::uint64_t>(n) <= hi);
    }
    return false;
}

std::string expectation(const ArgSpec& spec) {
    switch (spec.kind) {
    case ArgKind::boolean:
        return "a boolean";
    case ArgKind::string:
        return "a string";
    case ArgKind::u16:
        return "an integer from 0 to 65535";
    case ArgKind::u32:
        return "an integer from 0 to 4294967295";
    case ArgKind::i64:
        return "an integer from -9223372036854775808 to 9223372036854775807";
    case ArgKind::number:
        return "a number";
    case ArgKind::choice:
        return "one of " + quoted_list(spec.choices);
    case ArgKind::channel:
        return "a channel";
    case ArgKind::string_array:
        return "an array of strings";
    case ArgKind::string_pairs:
        return "an array of [name, value] string pairs";
    case ArgKind::object:
        return "an object";
    case ArgKind::any:
        return "a value";
    }
    return "a value";
}

// Looks at the value's own shape only. For an object that means any object passes here; its
// members are left to check.
bool matches(const ArgSpec& spec, const Json& v) {
    switch (spec.kind) {
    case ArgKind::boolean:
        return v.is_boolean();
    case ArgKind::string:
        return v.is_string();
    case ArgKind::u16:
        return is_integer(v) && fits(v, 0, std::numeric_limits<std::uint16_t>::max());
    case ArgKind::u32:
    // A channel shares the u32 range because Args::channel reads it through u32().
    case ArgKind::channel:
        return is_integer(v) && fits(v, 0, std::numeric_limits<std::uint32_t>::max());
    case ArgKind::i64:
        return is_integer(v) && fits(v, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max());
    case ArgKind::number:
        return v.is_number();
    case ArgKind::choice:
        if (!v.is_string()) {
            return false;
        }
        for (const auto& c : spec.choices) {
            if (v.get_ref<const std::string&>() == c) {
                return true;
            }
        }
        return false;
    case ArgKind::string_array:
        if (!v.is_array()) {
            return false;
        }
        // An empty array passes, here and for string_pairs.
        for (const auto& e : v) {
            if (!e.is_string()) {
                return false;
            }
        }
        return true;
    case ArgKind::string_pairs:
        if (!v.is_array()) {
            return false;
        }
        for (const auto& e : v) {
            // The array and size tests come before the indexing, which relies on both elements
            // being there. [["a","b"]] passes, while [["a"]] and [["a",1]] are refused.
            if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string()) {
                return false;
            }
        }
        return true;
    case ArgKind::object:
        return v.is_object();
    case ArgKind::any:
        return true;
    }
    return false;
}

// Checks one value; `where` names it in the message ("member \"url\"" inside a compound).
std::optional<std::string> check(const ArgSpec& spec, const TrackedJson& doc,
                                 std::string_view pointer, const Json& v) {
    if (!matches(spec, v)) {
        return "expected " + expectation(spec) + ", found " + describe_json(v);
    }
    if (spec.kind != ArgKind::object) {
        return std::nullopt;
    }
    // The parsed object holds one value per name, so a repeat can't be seen in v and has to be
    // asked of the tracked document by pointer.
    if (doc.repeats_within(pointer)) {
        return std::string("a member is repeated");
    }
    for (const auto& member : spec.members) {
        auto it = v.find(member.name);
        // Null counts as absent only for an optional member. A required member that is null goes
        // on to check, which refuses it for every kind except any.
        if (it == v.end() || (member.optional && it->is_null())) {
            if (member.optional) {
                continue;
            }
            return "missing member \"" + member.name + "\"";
        }
        // The pointer grows by one token per level, so member b of argument a is looked up at /a/b
        // and a nested object gets its own repeat test.
        std::string inner = std::string(pointer) + "/" + json_pointer_token(member.name);
        if (auto err = check(member, doc, inner, *it)) {
            // Each level puts its name in front, so a deep failure reads from the outside in:
            // member "a": member "b": expected a string, and so on.
            return "member \"" + member.name + "\": " + *err;
        }
    }
    return std::nullopt;
}

} // namespace

const Json& Args::get(std::string_view name) const {
    auto it = values_.find(name);
    if (it == values_.end()) {
        throw std::logic_error("argument " + std::string(name) + " was not decoded");
    }
    return *it;
}

// False for an optional argument that was missing or null, as decode_args leaves both out. Ask
// this before reading an optional argument, because the getters throw when the name is absent.
bool Args::has(std::string_view name) const {
    return values_.contains(name);
}
bool Args::boolean(std::string_view name) const {
    return get(name).get<bool>();
}
// The reference points into this Args, so it must not be used after the Args is gone.
const std::string& Args::string(std::string_view name) const {
    return get(name).get_ref<const std::string&>();
}
std::uint32_t Args::u32(std::string_view name) const {
    // get narrows without a range check of its own; the bound was tested by fits, provided the
    // argument was declared as u32 or channel.
    return get(name).get<std::uint32_t>();
}
std::uint16_t Args::u16(std::string_view name) const {
    return get(name).get<std::uint16_t>();
}
std::int64_t Args::i64(std::string_view name) const {
    return get(name).get<std::int64_t>();
}
const Json& Args::json(std::string_view name) const {
    return get(name);
}

std::expected<Args, std::string>
decode_args(std::string_view command, const std::vector<ArgSpec>& schema, const TrackedJson& args) {
    auto fail = [&](const ArgSpec& spec, const std::string& why) {
        return std::unexpected("invalid argument \"" + spec.name + "\" of command \"" +
                               std::string(command) + "\": " + why);
    };
    if (!args.value.is_object()) {
        return std::unexpected("invalid arguments of command \"" + std::string(command) +
                               "\": expected an object, found " + describe_json(args.value));
    }
    // Filled only from names in the schema, so a handler can't come to depend on an undeclared
    // key.
    Json decoded = Json::object();
    for (const auto& spec : schema) {
        auto it = args.value.find(spec.name);
        if (it == args.value.end() || (spec.optional && it->is_null())) {
            if (spec.optional) {
                continue;
            }
            return std::unexpected("missing argument \"" + spec.name + "\" of command \"" +
                                   std::string(command) + "\"");
        }
        // (Built by appending: GCC 12 at -O3 warns wrongly about "literal" + string.)
        std::string pointer = "/";
        pointer += json_pointer_token(spec.name);
        if (auto err = check(spec, args, pointer, *it)) {
            return fail(spec, *err);
        }
        decoded[spec.name] = *it;
    }
    return Args(std::move(decoded));
}

std::optional<std::uint32_t> parse_u32_header(std::string_view value) {
    // Only one sign is dropped: "+7" gives 7, "+" is left empty and refused, and "++7" fails at
    // the second sign.
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after every digit keeps n from overflowing however long the text is: n is at
        // most 4294967295 before a step, so the step yields at most 42949672959, well within 64
        // bits. Leading zeros are accepted, so "007" gives 7.
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(n);
}

std::expected<std::uint32_t, std::string>
parse_x_id(const std::vector<std::pair<std::string, std::string>>& headers) {
    for (const auto& [name, value] : headers) {
        // The first x-id header, in any letter case, decides the result; a later one is not
        // consulted even if the first is malformed.
        if (!ascii::iequals(name, "x-id")) {
            continue;
        }
        if (!ascii::all_visible_or_tab(value)) {
            return std::unexpected("missing x-id");
        }
        if (auto n = parse_u32_header(value)) {
            return *n;
        }
        return std::unexpected("missing x-id");
    }
    return std::unexpected("missing x-id");
}

} // namespace parvel::bridge
