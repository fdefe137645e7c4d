/*
 * Checks that decode_raw_call takes its target from the id header first and only then asks whether
 * the body is raw bytes.
 */
#include <gtest/gtest.h>

#include "bridge/command_table.hpp"

namespace parvel::bridge {
namespace {

TEST(RawCall, NeedsAnIdThenRawBytes) {
    struct Case {
        const char* name;
        bridge::Payload payload;
        std::expected<std::uint32_t, std::string> target;
    };
    // The content type says JSON, yet the raw row with these headers must pass: the payload's own
    // kind decides, not the header.
    const bridge::Headers id{{"X-Id", "+7"}, {"Content-Type", "application/json"}};
    // The body holds an "id" member too, but without the header the call still fails, so the body
    // is no fallback.
    auto json = [] { return parse_tracked(R"({"id":7})").value(); };
    const Case cases[] = {
        {"raw bytes with an id", bridge::RawBody{{1, 2, 3}, id}, 7u},
        {"an empty chunk", bridge::RawBody{{}, {{"x-id", "0"}}}, 0u},
        // The id is looked at first, whatever the body.
        {"raw bytes without an id", bridge::RawBody{{1}, {}}, std::unexpected("missing x-id")},
        {"JSON without an id", bridge::Payload(json()), std::unexpected("missing x-id")},
        {"JSON with a bad id", bridge::Payload(json(), {{"x-id", "-1"}}),
         std::unexpected("missing x-id")},
        {"JSON with an id", bridge::Payload(json(), id), std::unexpected("expected raw bytes")},
    };
    for (const auto& c : cases) {
        auto call = decode_raw_call(c.payload);
        // Stops on a mismatch, so the branches below read only the side that both results hold.
        ASSERT_EQ(call.has_value(), c.target.has_value()) << c.name;
        if (call) {
            EXPECT_EQ(call->target, *c.target) << c.name;
        } else {
            EXPECT_EQ(call.error(), c.target.error()) << c.name;
        }
    }
}

} // namespace
} // namespace parvel::bridge
