// application/x-www-form-urlencoded parsing and serialisation.

#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using parvel::url::parse_form_urlencoded;
using parvel::url::serialize_form_urlencoded;

TEST(FormUrlencoded, Parses) {
    const struct {
        std::string_view input;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
        {"a+b=c%20d+", {{"a b", "c d "}}},
        {"&&x&&=y&", {{"x", ""}, {"", "y"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"%zz=%4&%=%%41", {{"%zz", "%4"}, {"%", "%A"}}},
        {"path=%2Fchats%2F42&path=%2Fother", {{"path", "/chats/42"}, {"path", "/other"}}},
        {"k=%FF%C3", {{"k", "\xEF\xBF\xBD\xEF\xBF\xBD"}}}, // invalid UTF-8 after decoding
        {"%2B=%2b+", {{"+", "+ "}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs) << c.input;
}

TEST(FormUrlencoded, Serialises) {
    const struct {
        Pairs pairs;
        std::string_view text;
    } cases[] = {
        {{}, ""},
        {{{"path", "/projects/7/notifications"}}, "path=%2Fprojects%2F7%2Fnotifications"},
        {{{"path", "/"}}, "path=%2F"},
        {{{"a b", "*-._~!'()"}}, "a+b=*-._%7E%21%27%28%29"},
        {{{"", ""}, {"", ""}}, "=&="},
        {{{"q", "\xC3\xBC&=+%"}}, "q=%C3%BC%26%3D%2B%25"},
        {{{"bad", "\xFF"}}, "bad=%EF%BF%BD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serialize_form_urlencoded(c.pairs), c.text) << c.text;
}

TEST(FormUrlencoded, NotificationLinkRoundTrip) {
    const std::string query = serialize_form_urlencoded({{"path", "/chats/42?tab=a b#x"}});
    auto u = parvel::url::parse("parvel://notification?" + query);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host_text(), "notification");
    ASSERT_TRUE(u->query());
    EXPECT_EQ(parse_form_urlencoded(*u->query()), (Pairs{{"path", "/chats/42?tab=a b#x"}}));
}

} // namespace
