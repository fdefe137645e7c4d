// "--help" and "--version" answer instead of starting; every other argument starts the program.
#include <gtest/gtest.h>

#include "app/info_options.hpp"

namespace parvel {
namespace {

TEST(InfoOptions, TheFirstOfHelpAndVersionAnswersAndOtherArgumentsStart) {
    enum class Answer { start, usage, version };
    struct Case {
        std::vector<std::string> args;
        Answer answer;
    };
    const Case cases[] = {
        {{}, Answer::start},
        {{"--hidden"}, Answer::start},
        {{"parvel://chat/7"}, Answer::start},
        {{"--unknown"}, Answer::start},
        // Only the exact words: a prefix, another case or a link holding them starts.
        {{"--help=yes"}, Answer::start},
        {{"--Version"}, Answer::start},
        {{"parvel://x?--help"}, Answer::start},
        {{"--help"}, Answer::usage},
        {{"--version"}, Answer::version},
        {{"--hidden", "--version"}, Answer::version},
        {{"--unknown", "--help"}, Answer::usage},
        {{"--version", "--help"}, Answer::version},
        {{"--help", "--version"}, Answer::usage},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const auto text = info_text(c.args, "2.3.4");
        switch (c.answer) {
        case Answer::start:
            EXPECT_FALSE(text.has_value());
            break;
        case Answer::usage:
            ASSERT_TRUE(text.has_value());
            EXPECT_TRUE(text->starts_with("usage: parvel [--hidden] [parvel://LINK]\n")) << *text;
            EXPECT_NE(text->find("--version"), std::string::npos);
            EXPECT_TRUE(text->ends_with("\n"));
            break;
        case Answer::version:
            EXPECT_EQ(text, "parvel 2.3.4\n");
            break;
        }
    }
}

TEST(InfoOptions, TheDevelopmentOptionsAreListedOnlyWhereTheBuildHasThem) {
    const auto plain = info_text({"--help"}, "2.3.4");
    const auto development = info_text({"--help"}, "2.3.4", true);
    ASSERT_TRUE(plain && development);
    for (const char* option :
         {"--api-origin", "--web-origin", "--ca-file", "--data-dir", "--dev-url"}) {
        EXPECT_EQ(plain->find(option), std::string::npos) << option;
        EXPECT_NE(development->find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(development->starts_with(*plain));
    EXPECT_EQ(info_text({"--version"}, "2.3.4", true), "parvel 2.3.4\n");
}

} // namespace
} // namespace parvel
