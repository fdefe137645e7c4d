#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/rules/launch_payload.hpp"

namespace {

using parvel::shell::win32::decode_launch;
using parvel::shell::win32::encode_launch;
using parvel::shell::win32::Launch;
using parvel::shell::win32::max_launch_args;
using parvel::shell::win32::max_launch_bytes;

std::string u32(std::uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return out;
}

// One length-prefixed text.
std::string text(std::string_view bytes) {
    return u32(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

struct RoundTrip {
    const char* name;
    Launch launch;
};

class LaunchRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LaunchRoundTrip, DecodesToWhatWasEncoded) {
    const auto bytes = encode_launch(GetParam().launch);
    ASSERT_TRUE(bytes);
    const auto back = decode_launch(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, GetParam().launch);
}

INSTANTIATE_TEST_SUITE_P(
    Launches, LaunchRoundTrip,
    ::testing::Values(
        RoundTrip{"Nothing", {{}, ""}},
        RoundTrip{"DeepLink", {{"parvel://chat/42?x=1#y"}, "C:\\Users\\me"}},
        RoundTrip{"EmptyArguments", {{"", "--hidden", ""}, "D:\\"}},
        RoundTrip{"NonAscii",
                  {{"Привет мир", "日本語", "\xF0\x9F\x98\x80", "e\xCC\x81"},
                   "C:\\Пользователи\\テスト"}},
        RoundTrip{"QuotesAndBackslashes", {{"say \"hi\"", "C:\\dir\\", "\\\\\"", "a\tb\nc"}, "x"}},
        RoundTrip{"EmbeddedNul", {{std::string("a\0b", 3), std::string(1, '\0')}, "c"}},
        RoundTrip{"ManyArguments", {std::vector<std::string>(max_launch_args, "a"), "here"}},
        RoundTrip{"LongArgument", {{std::string(100000, 'z')}, std::string(300, 'p')}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LaunchPayload, EncodingIsTheDocumentedLayout) {
    const auto bytes = encode_launch({{"ab", ""}, "c"});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "PVL1" + u32(2) + text("ab") + text("") + text("c"));
}

TEST(LaunchPayload, EncodingRefusesWhatTheReceiverWouldRefuse) {
    EXPECT_FALSE(encode_launch({std::vector<std::string>(max_launch_args + 1, ""), ""}));
    EXPECT_FALSE(encode_launch({{std::string(max_launch_bytes, 'a')}, ""}));
    EXPECT_FALSE(encode_launch({{}, std::string(max_launch_bytes, 'a')}));
}

struct Malformed {
    const char* name;
    std::string bytes;
};

class LaunchMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(LaunchMalformed, IsRefused) {
    EXPECT_FALSE(decode_launch(GetParam().bytes));
}

const std::string valid = "PVL1" + u32(1) + text("arg") + text("cwd");

INSTANTIATE_TEST_SUITE_P(
    Payloads, LaunchMalformed,
    ::testing::Values(
        Malformed{"Empty", ""}, Malformed{"MagicOnly", "PVL1"},
        Malformed{"WrongMagic", "PVL2" + u32(0) + text("")},
        Malformed{"ShortCount", "PVL1" + std::string("\0\0", 2)},
        Malformed{"NoFolder", "PVL1" + u32(0)},
        Malformed{"ShortFolderLength", "PVL1" + u32(0) + std::string("\0", 1)},
        Malformed{"FolderPastTheEnd", "PVL1" + u32(0) + u32(5) + "abcd"},
        Malformed{"ArgumentPastTheEnd", "PVL1" + u32(1) + u32(100) + "arg" + text("cwd")},
        Malformed{"HugeLength", "PVL1" + u32(1) + u32(0xFFFFFFFF) + text("cwd")},
        Malformed{"MoreArgumentsThanBytes", "PVL1" + u32(3) + text("a") + text("b")},
        Malformed{"CountOverTheBound", "PVL1" + u32(max_launch_args + 1) +
                                           [] {
                                               std::string all;
                                               for (std::size_t i = 0; i <= max_launch_args; ++i) {
                                                   all += text("");
                                               }
                                               return all + text("");
                                           }()},
        Malformed{"HugeCount", "PVL1" + u32(0xFFFFFFFF) + text("")},
        Malformed{"TrailingBytes", valid + "x"},
        Malformed{"TruncatedByOne", valid.substr(0, valid.size() - 1)},
        Malformed{"InvalidUtf8Argument", "PVL1" + u32(1) + text("\xFF") + text("")},
        Malformed{"OverlongUtf8", "PVL1" + u32(1) + text("\xC0\xAF") + text("")},
        Malformed{"EncodedSurrogate", "PVL1" + u32(0) + text("\xED\xA0\x80")},
        Malformed{"TruncatedUtf8Folder", "PVL1" + u32(0) + text("\xD0")},
        Malformed{"OverTheSizeBound",
                  "PVL1" + u32(1) + text(std::string(max_launch_bytes, 'a')) + text("")}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LaunchPayload, TheValidBaseOfTheMalformedCasesDecodes) {
    const auto launch = decode_launch(valid);
    ASSERT_TRUE(launch);
    EXPECT_EQ(*launch, (Launch{{"arg"}, "cwd"}));
}

} // namespace
