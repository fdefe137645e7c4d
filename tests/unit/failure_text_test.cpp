// How a failed Windows call reads in a command's rejection: the system's message, then the code.
#include <gtest/gtest.h>

#include "core/failure_text.hpp"

namespace parvel {
namespace {

TEST(HresultText, MessageThenCodeOrTheCodeAlone) {
    struct Case {
        const char* name;
        std::string message;
        std::uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"the system's line break goes", "Class not registered\r\n", 0x80040154,
         "Class not registered (0x80040154)"},
        {"and so does its full stop", "Access is denied.\r\n", 0x80070005,
         "Access is denied (0x80070005)"},
        {"a full stop inside stays", "Element not found. See line 1.", 0x80070490,
         "Element not found. See line 1 (0x80070490)"},
        {"eight upper-case digits", "Unspecified error", 0x0000abcd,
         "Unspecified error (0x0000ABCD)"},
        {"text in another language",
         "\xD0\x9E\xD1\x82\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB0\xD0\xBD"
         "\xD0\xBE \xD0\xB2 \xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD1\x83"
         "\xD0\xBF\xD0\xB5.\r\n",
         0x80070005,
         "\xD0\x9E\xD1\x82\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB0\xD0\xBD\xD0\xBE \xD0\xB2 \xD0\xB4\xD0"
         "\xBE\xD1\x81\xD1\x82\xD1\x83\xD0\xBF\xD0\xB5 (0x80070005)"},
        {"no message", "", 0x80040154, "(0x80040154)"},
        {"a message of nothing but a line break", "\r\n", 0xC00CE556, "(0xC00CE556)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hresult_text(c.message, c.code), c.text);
    }
}

TEST(FailedCallText, NamesTheCallThenItsCode) {
    EXPECT_EQ(call_failed("CreateWindowExW", 1407), "CreateWindowExW failed (error 1407)");
    EXPECT_EQ(call_failed("AppendMenuW", 0), "AppendMenuW failed (error 0)");
    // An HRESULT reads as eight upper-case digits, the failures' high bit included.
    EXPECT_EQ(hresult_failed("SetOverlayIcon", static_cast<long>(0x80004001)),
              "SetOverlayIcon failed (0x80004001)");
    EXPECT_EQ(hresult_failed("CoCreateInstance", 0x1ab), "CoCreateInstance failed (0x000001AB)");
}

} // namespace
} // namespace parvel
