// The status-code helpers both network bridges use.

#include <string_view>

#include <gtest/gtest.h>

#include "net/status.hpp"

namespace {

using parvel::net::is_redirect;
using parvel::net::reason_phrase;

TEST(Status, RedirectsAndReasonPhrases) {
    struct Case {
        long status;
        bool redirect;
        std::string_view phrase;
    };
    // Of the 3xx rows, 301, 302, 303, 307 and 308 redirect, while 300, 304, 305, 306 and 309 do
    // not, so a plain range test from 300 to 399 would fail here. Codes without a name, such as
    // 299, 306 and 999, expect an empty phrase. The row for -301 catches a lookup that drops the
    // sign and answers as for 301.
    const Case cases[] = {
        {200, false, "OK"},
        {101, false, "Switching Protocols"},
        {300, false, "Multiple Choices"},
        {301, true, "Moved Permanently"},
        {302, true, "Found"},
        {303, true, "See Other"},
        {304, false, "Not Modified"},
        {305, false, "Use Proxy"},
        {306, false, ""},
        {307, true, "Temporary Redirect"},
        {308, true, "Permanent Redirect"},
        {309, false, ""},
        {404, false, "Not Found"},
        {418, false, "I'm a teapot"},
        {511, false, "Network Authentication Required"},
        {299, false, ""},
        {0, false, ""},
        {-301, false, ""},
        {999, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(is_redirect(c.status), c.redirect);
        EXPECT_EQ(reason_phrase(c.status), c.phrase);
    }
}

} // namespace
