// The line a page's console call becomes on standard error.
#include <gtest/gtest.h>

#include "shell/console_line.hpp"

namespace parvel::shell {
namespace {

TEST(ConsoleLine, OneLineWithTheLevelWhateverTheText) {
    struct Case {
        std::string_view level;
        std::string_view text;
        std::string_view line;
    };
    const Case cases[] = {
        {"warn", "x", "console warn: x"},
        {"error", "failed: 42 {\"a\":1}", "console error: failed: 42 {\"a\":1}"},
        {"log", "", "console log: "},
        {"info", "ёжик — ok", "console info: ёжик — ok"},
        {"debug", "two\nlines\r\n", "console debug: two\\nlines\\r\\n"},
        {"log", "tab\there \\n", "console log: tab\\there \\\\n"},
        {"log", std::string_view("nul\0bell\a\x1b[31m", 14),
         "console log: nul\\x00bell\\x07\\x1b[31m"},
        // A level the console has not: a page cannot make its line look like another program's.
        {"warn: forged\nconsole error", "x", "console log: x"},
        {"", "x", "console log: x"},
        {"WARN", "x", "console log: x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console_line(c.level, c.text), c.line) << c.level << " / " << c.text;
    }
}

} // namespace
} // namespace parvel::shell
