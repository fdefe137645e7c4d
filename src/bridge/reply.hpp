#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace parvel::bridge {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A command answers JSON, raw bytes (read by the page as an ArrayBuffer) or one error string.
using Reply = std::variant<Json, Bytes>;
using Result = std::expected<Reply, std::string>;
using Responder = std::move_only_function<void(Result)>;

// A raw byte body with its request headers.
struct RawBody {
    Bytes bytes;
    Headers headers;
};

// What the page sent: JSON arguments or a raw byte body, and the request's headers with either
// (a raw-body command tells a JSON body from a missing id only by seeing both).
struct Payload {
    std::variant<TrackedJson, Bytes> body = TrackedJson{Json::object(), {}};
    Headers headers;
    // Set for a call that takes only an answer that is there at once: where the command would
    // have to wait for its answer, the table calls this instead of starting the handler, and the
    // responder is never called. Empty for an ordinary call.
    std::function<void()> not_yet;

    Payload() = default;
    Payload(TrackedJson args, Headers with = {})
        : body(std::move(args)), headers(std::move(with)) {}
    Payload(RawBody raw) : body(std::move(raw.bytes)), headers(std::move(raw.headers)) {}
};

// Who is calling: the window's label and whether it shows the app's own (local) content.
struct Caller {
    std::string window;
    bool local = false;
};

} // namespace parvel::bridge
