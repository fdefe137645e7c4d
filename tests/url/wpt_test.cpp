// The web-platform-tests URL data (urltestdata.json, toascii.json) run against our parser.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace {

using nlohmann::json;
using parvel::url::parse;
using parvel::url::Url;

// Cases our parser answers differently, each with the reason. toascii.json cases are keyed by
// their domain, urltestdata.json cases by input and base.
struct Skip {
    std::string_view file;
    std::string_view input;
    std::string_view reason;
};

// libidn2 2.3.3 maps with a UTS #46 table older than the one the suite expects; these code
// points changed status since (disallowed there, mapped or ignored now).
constexpr std::string_view older_table = "libidn2's UTS #46 table predates this code point's "
                                         "current status";

constexpr Skip skips[] = {
    {"toascii.json", "look\u180Eout.net", older_table}, // ignored now
    {"toascii.json", "look\u206Bout.net", older_table}, // ignored now
    {"toascii.json", "\u04C0.com", older_table},        // maps to U+04CF now
    {"toascii.json", "\U0002F868.com", older_table},    // maps to U+36FC now
    {"toascii.json", "\u2183.com", older_table},        // maps to U+2184 now
};

const Skip* find_skip(std::string_view file, std::string_view input) {
    for (const auto& s : skips)
        if (s.file == file && s.input == input)
            return &s;
    return nullptr;
}

json load(const std::string& name) {
    std::ifstream in(std::string(PARVEL_WPT_URL_DIR) + "/" + name);
    if (!in)
        throw std::runtime_error("cannot open " + std::string(PARVEL_WPT_URL_DIR) + "/" + name);
    return json::parse(in);
}

std::string show(const json& c) {
    return c.dump(-1, ' ', true);
}

// Differences between a parsed URL and a urltestdata.json entry, empty when they agree.
std::vector<std::string> differences(const Url& u, const json& c) {
    std::vector<std::string> out;
    const auto check = [&](const char* key, const std::string& got) {
        if (c.contains(key) && c[key].get<std::string>() != got)
            out.push_back(std::string(key) + ": got \"" + got + "\", want \"" +
                          c[key].get<std::string>() + "\"");
    };
    check("href", u.href());
    check("protocol", u.protocol());
    check("username", std::string(u.username()));
    check("password", std::string(u.password()));
    check("host", u.host());
    check("hostname", u.hostname());
    check("port", u.port_text());
    check("pathname", u.pathname());
    check("search", u.search());
    check("hash", u.hash());
    check("origin", u.origin());
    return out;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += "  " + l + "\n";
    return s;
}

class UrlTestData : public ::testing::Test {
protected:
    // The data belongs to the repository: a missing or unreadable file fails every case here
    // instead of leaving the suite silently empty.
    static void SetUpTestSuite() {
        try {
            data = new json(load("urltestdata.json"));
        } catch (const std::exception& e) {
            load_error = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete data;
        data = nullptr;
    }
    void SetUp() override { ASSERT_NE(data, nullptr) << load_error; }

    template <class F> static void for_each_case(F f) {
        for (const auto& c : *data) {
            if (!c.is_object())
                continue;
            const std::string input = c["input"];
            if (find_skip("urltestdata.json", input) != nullptr)
                continue;
            std::optional<Url> base;
            if (!c["base"].is_null()) {
                auto b = parse(c["base"].get<std::string>());
                ASSERT_TRUE(b) << "base does not parse: " << show(c);
                base = *b;
            }
            f(c, input, base ? &*base : nullptr);
        }
    }

    static inline json* data = nullptr;
    static inline std::string load_error;
};

TEST_F(UrlTestData, SuccessfulCasesMatchEveryGetter) {
    for_each_case([](const json& c, const std::string& input, const Url* base) {
        if (c.contains("failure"))
            return;
        auto u = parse(input, base);
        ASSERT_TRUE(u) << show(c) << "\n  failed with: " << u.error();
        const auto diff = differences(*u, c);
        EXPECT_TRUE(diff.empty()) << show(c) << "\n" << join(diff);
    });
}

TEST_F(UrlTestData, FailureCasesFail) {
    for_each_case([](const json& c, const std::string& input, const Url* base) {
        if (!c.contains("failure"))
            return;
        auto u = parse(input, base);
        EXPECT_FALSE(u) << show(c) << "\n  parsed as: " << u->href();
    });
}

TEST_F(UrlTestData, SerialisationParsesBackToItself) {
    for_each_case([](const json& c, const std::string& input, const Url* base) {
        if (c.contains("failure"))
            return;
        auto u = parse(input, base);
        ASSERT_TRUE(u) << show(c);
        auto again = parse(u->href());
        ASSERT_TRUE(again) << show(c) << "\n  href " << u->href() << " fails: " << again.error();
        EXPECT_EQ(again->href(), u->href()) << show(c);
        EXPECT_TRUE(differences(*again, c).empty()) << show(c);
    });
}

TEST(ToAsciiData, HostsMatchTheSuite) {
    const json data = load("toascii.json");
    for (const auto& c : data) {
        if (!c.is_object())
            continue;
        const std::string input = c["input"];
        if (find_skip("toascii.json", input) != nullptr)
            continue;
        auto u = parse("https://" + input + "/x");
        if (c["output"].is_null()) {
            EXPECT_FALSE(u) << show(c) << "\n  parsed as: " << u->href();
            continue;
        }
        if (!u) {
            ADD_FAILURE() << show(c) << "\n  failed with: " << u.error();
            continue;
        }
        EXPECT_EQ(u->hostname(), c["output"].get<std::string>()) << show(c);
        EXPECT_EQ(u->host(), c["output"].get<std::string>()) << show(c);
        EXPECT_EQ(u->pathname(), "/x") << show(c);
    }
}

// A skipped case that starts to pass should leave the list.
TEST(WptSkips, SkippedCasesStillDisagree) {
    const json url_data = load("urltestdata.json");
    const json ascii_data = load("toascii.json");
    for (const auto& s : skips) {
        bool found = false;
        if (s.file == "toascii.json") {
            for (const auto& c : ascii_data) {
                if (!c.is_object() || c["input"] != s.input)
                    continue;
                found = true;
                auto u = parse("https://" + std::string(s.input) + "/x");
                const bool agrees = c["output"].is_null()
                                        ? !u.has_value()
                                        : (u && u->hostname() == c["output"].get<std::string>());
                EXPECT_FALSE(agrees) << "passes now, remove the skip: " << s.input;
            }
        } else {
            for (const auto& c : url_data) {
                if (!c.is_object() || c["input"] != s.input)
                    continue;
                found = true;
                std::optional<Url> base;
                if (!c["base"].is_null())
                    base = parse(c["base"].get<std::string>()).value();
                auto u = parse(s.input, base ? &*base : nullptr);
                const bool agrees =
                    c.contains("failure") ? !u.has_value() : (u && differences(*u, c).empty());
                EXPECT_FALSE(agrees) << "passes now, remove the skip: " << s.input;
            }
        }
        EXPECT_TRUE(found) << "skip names no case: " << s.input;
    }
}

} // namespace
