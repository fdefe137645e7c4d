#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "app/config.hpp"
#include "shell/assets/assets.hpp"

namespace parvel {
namespace {

// "scriptHashes" names the directive that receives the hashes, and "apiOrigin" lists those that
// receive the origins.
const char* const security_text = R"({
  "csp": {"default-src": "'self'", "script-src": "'self'", "img-src": "'self' data:",
          "style-src": "'self' 'unsafe-inline'", "media-src": "'self'"},
  "scriptHashes": "script-src",
  "apiOrigin": ["img-src", "media-src"]
})";

TEST(ContentSecurityPolicy, AddsHashesToScriptsAndTheApiOriginToImagesAndMedia) {
    const std::array<std::string_view, 2> hashes{"sha256-AAA=", "sha256-BBB="};
    // The origins are separated by a space or a tab here, with blanks at both ends, and must come
    // out joined by single spaces.
    auto policy = content_security_policy(Json::parse(security_text), hashes,
                                          " https://api.one.test\thttps://api.two.test ");
    // Directives keep the order of the "csp" object. Each hash gains single quotes, while origins
    // are added bare after the existing sources.
    EXPECT_EQ(policy, "default-src 'self'; "
                      "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
                      "img-src 'self' data: https://api.one.test https://api.two.test; "
                      "style-src 'self' 'unsafe-inline'; "
                      "media-src 'self' https://api.one.test https://api.two.test");
}

TEST(ShellConfiguration, TheBuiltInWindowHasItsFixedOptions) {
    auto config = build_shell_config("https://api.parvel.test");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->identifier, "com.parvel.desktop");
    EXPECT_EQ(config->product_name, "Parvel");
    EXPECT_EQ(config->window_state_file, ".window-state.json");
    ASSERT_EQ(config->windows.size(), 1u);
    const auto& w = config->windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Parvel");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 820));
    EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(960, 640));
    EXPECT_TRUE(w.center);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.dark_theme);
    EXPECT_EQ(w.background, (std::array<std::uint8_t, 4>{215, 224, 230, 255}));
    EXPECT_TRUE(w.browser_args.starts_with("--disable-features=msWebOOUI"));
    EXPECT_FALSE(w.background_throttling) << "a hidden window must keep the page at full speed";
    EXPECT_NE(w.content_security_policy.find("img-src 'self' data: blob: https://api.parvel.test"),
              std::string::npos);
    // The closing semicolon proves that nothing follows 'unsafe-inline'. A hash in this directive
    // would make browsers ignore that keyword and block inline styles.
    EXPECT_NE(w.content_security_policy.find("style-src 'self' 'unsafe-inline';"),
              std::string::npos);
}

TEST(ShellConfiguration, BackgroundThrottlingIsOnlyOffWhenDisabled) {
    struct Case {
        const char* entry; // the window entry's member, or nothing
        std::optional<bool> throttling;
    };
    // An absent member means throttling stays on, but an explicit null is an error, so the two
    // must not be treated alike. Values are case-sensitive: "Disabled" is refused.
    const Case cases[] = {
        {R"("backgroundThrottling": "disabled",)", false},
        {R"("backgroundThrottling": "throttle",)", true},
        {R"("backgroundThrottling": "suspend",)", true},
        {"", true},
        // A value the shell does not know fails the build of the configuration.
        {R"("backgroundThrottling": "Disabled",)", std::nullopt},
        {R"("backgroundThrottling": false,)", std::nullopt},
        {R"("backgroundThrottling": null,)", std::nullopt},
    };
    for (const auto& c : cases) {
        // The entry is spliced in front of "label", which is why each one carries its own trailing
        // comma and an empty one still leaves valid JSON.
        auto text = std::string(R"({"productName": "P", "identifier": "i", "windows": [{)") +
                    c.entry +
                    R"("label": "main", "title": "P", "url": "index.html", "width": 800,
                        "height": 600, "minWidth": 400, "minHeight": 300}],
                        "security": {"csp": {"default-src": "'self'"}},
                        "plugins": {"window-state": {"file": ".w.json"}}})";
        auto config = build_shell_config(text, {}, "");
        ASSERT_EQ(config.has_value(), c.throttling.has_value()) << c.entry;
        if (config) {
            EXPECT_EQ(config->windows.at(0).background_throttling, *c.throttling) << c.entry;
        } else {
            EXPECT_NE(config.error().find("backgroundThrottling"), std::string::npos)
                << config.error();
        }
    }
}

// Computes a file's policy source independently of the built-in list. The file is opened in binary
// mode because the hash covers its exact bytes.
std::string sha256_source(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto bytes = text.str();
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // 32 bytes make 11 groups of 4 characters, 44 in all, plus the terminating zero that
    // EVP_EncodeBlock writes.
    unsigned char b64[45] = {};
    EVP_EncodeBlock(b64, digest, 32);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

TEST(ShellConfiguration, ThePolicyHashesEveryScriptOfTheWebClient) {
    auto config = build_shell_config("");
    ASSERT_TRUE(config);
    const auto& policy = config->windows.front().content_security_policy;
    auto script_src = policy.substr(policy.find("script-src"));
    script_src = script_src.substr(0, script_src.find(';'));
    // The client's scripts and the bridge runtime's, served beside them.
    std::size_t scripts = 0;
    for (const char* root : {PARVEL_WEB_DIR, PARVEL_WEB_RUNTIME_DIR}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            auto ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".js" || ext == ".mjs")) {
                ++scripts;
                EXPECT_NE(script_src.find(sha256_source(entry.path())), std::string::npos)
                    << entry.path();
            }
        }
    }
    EXPECT_GT(scripts, 0u);
    EXPECT_EQ(shell::web_script_hashes().size(), scripts);
}

} // namespace
} // namespace parvel
