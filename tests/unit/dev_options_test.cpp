// The window's development options: taken out of the launch arguments and applied.
#include <gtest/gtest.h>

#include "app/dev_options.hpp"

namespace parvel {
namespace {

TEST(DevelopmentOptions, AreTakenOutOfTheArgumentsAndApplied) {
    RunOptions options;
    options.deployment.api_origins = "https://api.parvel.app";
    auto rest = take_development_options({"--hidden", "--api-origin", "https://127.0.0.1:4443",
                                          "--web-origin", "https://127.0.0.1:5173", "--ca-file",
                                          "/tmp/ca.pem", "--data-dir", "/tmp/данные", "parvel://x"},
                                         options);
    ASSERT_TRUE(rest) << rest.error();
    EXPECT_EQ(rest->args, (std::vector<std::string>{"--hidden", "parvel://x"}));
    EXPECT_TRUE(rest->development);
    EXPECT_EQ(options.deployment.api_origins, "https://127.0.0.1:4443");
    EXPECT_EQ(options.deployment.web_origin, "https://127.0.0.1:5173");
    EXPECT_EQ(options.deployment.extra_ca_file, "/tmp/ca.pem");
    ASSERT_TRUE(options.data_dir);
    EXPECT_EQ(*options.data_dir, std::filesystem::path(u8"/tmp/данные"));
}

TEST(DevelopmentOptions, WithoutThemNothingChangesAndAMissingValueIsAnError) {
    RunOptions options;
    options.deployment.api_origins = "https://api.parvel.app";
    auto rest = take_development_options({"parvel://conversations/1"}, options);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->args, std::vector<std::string>{"parvel://conversations/1"});
    EXPECT_FALSE(rest->development);
    EXPECT_EQ(options.deployment.api_origins, "https://api.parvel.app");
    EXPECT_FALSE(options.data_dir);

    for (const char* option : {"--api-origin", "--web-origin", "--ca-file", "--data-dir"}) {
        auto missing = take_development_options({"--hidden", option}, options);
        ASSERT_FALSE(missing) << option;
        EXPECT_EQ(missing.error(), std::string(option) + " needs a value");
    }
}

TEST(DevelopmentOptions, AnyOneOfThemMakesADevelopmentInstanceWithItsOwnIdentity) {
    struct Case {
        std::vector<std::string> args;
        bool development;
    };
    const Case cases[] = {
        {{}, false},
        {{"--hidden"}, false},
        {{"parvel://chat/1"}, false},
        // A value that looks like an option is still the option's value.
        {{"--api-origin", "--hidden"}, true},
        {{"--web-origin", "https://127.0.0.1:5173"}, true},
        {{"--ca-file", "ca.pem", "--hidden"}, true},
        {{"--hidden", "--data-dir", "/tmp/d"}, true},
    };
    for (const auto& c : cases) {
        RunOptions options;
        auto start = take_development_options(c.args, options);
        ASSERT_TRUE(start) << start.error();
        EXPECT_EQ(start->development, c.development) << testing::PrintToString(c.args);
        EXPECT_EQ(instance_identifier("com.parvel.desktop", start->development),
                  c.development ? "com.parvel.desktop.dev" : "com.parvel.desktop");
    }
}

} // namespace
} // namespace parvel
