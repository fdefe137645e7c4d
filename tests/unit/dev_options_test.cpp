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

// Only a dev server on loopback, over http or https, may stand in for the built-in files: the
// fence would otherwise let a page of the network reach every command.
TEST(DevelopmentOptions, TheDevUrlIsAnHttpOrHttpsPageOnLoopback) {
    struct Case {
        const char* text;
        // The URL and origin taken, or the error after "--dev-url: ".
        const char* url;
        const char* origin;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"https://localhost:8443/app/index.html?x=1", "https://localhost:8443/app/index.html?x=1",
         "https://localhost:8443"},
        {"http://[::1]:3000", "http://[::1]:3000/", "http://[::1]:3000"},
        // The parser's own forms of the same hosts; a default port is dropped.
        {"HTTP://LocalHost:80/", "http://localhost/", "http://localhost"},
        {"http://127.1:5173/", "http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"http://[0:0::1]:5173/", "http://[::1]:5173/", "http://[::1]:5173"},
        {"http://127.0.0.2:5173/", nullptr,
         "http://127.0.0.2:5173/ is not an http or https URL on loopback (127.0.0.1, [::1] or "
         "localhost)"},
        {"http://localhost.:5173/", nullptr,
         "http://localhost.:5173/ is not an http or https URL on loopback (127.0.0.1, [::1] or "
         "localhost)"},
        {"http://app.localhost/", nullptr,
         "http://app.localhost/ is not an http or https URL on loopback (127.0.0.1, [::1] or "
         "localhost)"},
        {"https://192.168.1.20:5173/", nullptr,
         "https://192.168.1.20:5173/ is not an http or https URL on loopback (127.0.0.1, [::1] "
         "or localhost)"},
        {"ws://127.0.0.1:5173/", nullptr,
         "ws://127.0.0.1:5173/ is not an http or https URL on loopback (127.0.0.1, [::1] or "
         "localhost)"},
        {"app://localhost/index.html", nullptr,
         "app://localhost/index.html is not an http or https URL on loopback (127.0.0.1, [::1] "
         "or localhost)"},
        {"file:///tmp/index.html", nullptr,
         "file:///tmp/index.html is not an http or https URL on loopback (127.0.0.1, [::1] or "
         "localhost)"},
        {"http://dev:secret@127.0.0.1:5173/", nullptr,
         "http://dev:secret@127.0.0.1:5173/ has a user name or password"},
        {"127.0.0.1:5173", nullptr, "invalid url: relative URL without a base"},
        {"http://127.0.0.1:99999/", nullptr, "invalid url: invalid port number"},
    };
    for (const auto& c : cases) {
        auto page = dev_server_page(c.text);
        if (c.url) {
            ASSERT_TRUE(page) << c.text << ": " << page.error();
            EXPECT_EQ(page->url, c.url) << c.text;
            EXPECT_EQ(page->origin, c.origin) << c.text;
        } else {
            ASSERT_FALSE(page) << c.text;
            EXPECT_EQ(page.error(), std::string("--dev-url: ") + c.origin) << c.text;
        }
    }
}

TEST(DevelopmentOptions, TheDevUrlMakesADevelopmentStartThatLoadsIt) {
    RunOptions options;
    auto start = take_development_options(
        {"--hidden", "--dev-url", "http://LOCALHOST:5173", "parvel://chat/1"}, options);
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->args, (std::vector<std::string>{"--hidden", "parvel://chat/1"}));
    EXPECT_TRUE(start->development);
    EXPECT_EQ(start->dev_url, "http://localhost:5173/");
    EXPECT_EQ(options.dev_origin, "http://localhost:5173");

    RunOptions plain;
    auto none = take_development_options({"--api-origin", "https://127.0.0.1:4443"}, plain);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->dev_url, "");
    EXPECT_EQ(plain.dev_origin, "");

    RunOptions refused;
    auto outside = take_development_options({"--dev-url", "https://example.com/"}, refused);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "--dev-url: https://example.com/ is not an http or https URL on "
                               "loopback (127.0.0.1, [::1] or localhost)");
    EXPECT_EQ(refused.dev_origin, "");
    auto missing = take_development_options({"--dev-url"}, refused);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "--dev-url needs a value");
}

} // namespace
} // namespace parvel
