/*
 * Checks that the decoder accepts only the canonical form that the encoder writes, first with
 * fixed texts and then by round trips.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/base64.hpp"

namespace parvel {
namespace {

// Copies the bytes into a string so that rows can use literals; nullopt stays distinct from an
// empty result.
std::optional<std::string> decode(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, DecodesOnlyWhatTheEncoderWrites) {
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    // In "QR==" the R is 17, or 010001: its top two bits finish the byte and the remaining 0001 is
    // not zero, so the text is refused.
    const Case cases[] = {
        {"", std::string()},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJDRA==", "ABCD"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAAA", std::string(3, '\0')},
        // Padding alone, in front or in the middle.
        {"====", std::nullopt},
        {"A===", std::nullopt},
        {"=AAA", std::nullopt},
        {"A=AA", std::nullopt},
        {"AA=A", std::nullopt},
        {"AA==AA==", std::nullopt},
        {"QQ==QUJD", std::nullopt},
        // Bits past the last byte must be zero (only "QQ==" encodes "A").
        {"QR==", std::nullopt},
        {"QUJ=", std::nullopt},
        // Length, white space and other alphabets.
        {"QQ", std::nullopt},
        {"QQ=", std::nullopt},
        {"QUJDR", std::nullopt},
        {"QU JD", std::nullopt},
        {"QUJD\n", std::nullopt},
        {" QUJD", std::nullopt},
        {"-_-_", std::nullopt},
        {std::string_view("QU\0D", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST(Base64, EveryByteAndLengthRoundTrips) {
    std::vector<std::uint8_t> bytes;
    // Lengths 0 to 299 cover each remainder modulo 3, and steps of 7 pass through all 256 byte
    // values.
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << bytes.size();
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    }
}

} // namespace
} // namespace parvel
