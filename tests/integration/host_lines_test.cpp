// The host's own input rules: every line is answered or acted on, and the host keeps serving.
#include <csignal>

#include <gtest/gtest.h>

#include "shell/headless/stdio_lines.hpp"
#include "support/headless.hpp"

namespace parvel::testing {
namespace {

// Returns `depth` opening brackets followed by as many closing ones, so deep_arrays(2) is "[[]]".
// The text is balanced and valid as JSON, so a refusal can come only from its depth; the cases use
// 60,000 levels against the limit of 64 that the expected error names.
std::string deep_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(HostLines, EveryBadLineGetsExactlyOneAnswerAndTheHostKeepsServing) {
    struct Case {
        std::string line;
        Json id;           // null: the answer is an {"error": …} line
        std::string error; // the answer's text, or its start where it ends with "…"
    };
    const std::string too_long =
        "the line is longer than " + std::to_string(shell::max_line_bytes) + " bytes";
    // The base64 of `max_invoke_body` bytes "x" (3k + 1 of them).
    static_assert(shell::max_invoke_body % 3 == 1);
    std::string max_body;
    for (std::size_t i = 0; i < shell::max_invoke_body / 3; ++i) {
        max_body += "eHh4";
    }
    max_body += "eA==";
    const Case cases[] = {
        // Calls: answered under their id.
        {R"({"id":1,"cmd":"desktop_state","from":{"window":5}})", 1,
         "\"from.window\" must be a string"},
        {R"({"id":2,"cmd":"desktop_state","from":{"local":"yes"}})", 2,
         "\"from.local\" must be a boolean"},
        {R"({"id":3,"cmd":"desktop_state","from":[]})", 3, "\"from\" must be an object"},
        {R"({"id":4,"cmd":"http_write","raw":"!!!!","headers":{"x-id":"1"}})", 4,
         "\"raw\" must be Base64 text"},
        {R"({"id":"five","cmd":"http_write","raw":5})", "five", "\"raw\" must be Base64 text"},
        {R"({"id":6,"cmd":"http_write","raw":"====","headers":{"x-id":"1"}})", 6,
         "\"raw\" must be Base64 text"},
        {R"({"id":7,"cmd":"http_write","raw":"","headers":{"x-id":7}})", 7,
         "\"headers\" must be an object of strings"},
        {R"({"id":8,"cmd":5})", 8, "\"cmd\" must be a string"},
        {R"({"id":9})", 9, "\"cmd\" must be a string"},
        {R"({"id":10,"cmd":"zoom","args":{"step":1e400}})", 10, "the line is not JSON: …"},
        {R"({"id":11,"cmd":"zoom","args":{"step":)" + deep_arrays(60'000) + R"(,"x":1}})", 11,
         "the line is not JSON: nested deeper than 64 levels"},
        {R"({"id":12,"cmd":"zoom","args":{)", 12, "the line is not JSON: …"},
        // A NUL does not end the line's JSON: what follows it is not white space.
        {std::string(R"({"id":13,"cmd":"zoom","args":{"step":1}})") + '\0' + " this is not JSON",
         13, "the line is not JSON: unexpected NUL byte at offset 40"},
        // A line over the bound is not gathered; the id at its start still gets the answer.
        {R"({"id":14,"cmd":"save_write","headers":{"x-id":"0"},"raw":")" +
             std::string(shell::max_line_bytes, 'A') + "\"}",
         14, too_long},
        // Lines without an id: an error line of their own.
        {R"({"cmd":"desktop_state"})", nullptr, "a call needs an \"id\""},
        {R"({"dialog":5,"answer":true})", nullptr, "unsupported dialog: 5"},
        {R"({"dialog":"message","answer":"yes"})", nullptr, "\"answer\" must be a boolean"},
        {R"({"dialog":"message"})", nullptr, "\"answer\" must be a boolean"},
        {R"({"window":"explode"})", nullptr, "unknown window event: \"explode\""},
        {R"({"window":5})", nullptr, "unknown window event: 5"},
        {R"({"menu":["quit"]})", nullptr, "\"menu\" must be a string"},
        {R"({"launch":["--hidden",1]})", nullptr, "\"launch\" must be an array of strings"},
        {R"({"launch":"--hidden"})", nullptr, "\"launch\" must be an array of strings"},
        {R"({"page":"unload"})", nullptr, "\"page\" must be \"load\""},
        {R"({"what":1})", nullptr, "unknown kind of line"},
        {"[1,2]", nullptr, "the line is not a JSON object"},
        {"5", nullptr, "the line is not a JSON object"},
        {"not json", nullptr, "the line is not JSON: …"},
        {R"({"cmd":"zoom","id":)", nullptr, "the line is not JSON: …"},
        {R"({"cmd":"zoom","id":1e400})", nullptr, "the line is not JSON: …"},
        {deep_arrays(60'000), nullptr, "the line is not JSON: nested deeper than 64 levels"},
        {std::string(shell::max_line_bytes + 1, ' '), nullptr, too_long},
    };
    TempDir dir;
    Headless host({.args = {"--data-dir", dir.path().string()}});
    // Past the start and what it announces.
    ASSERT_TRUE(host.call("desktop_state").contains("ok"));
    host.drain();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        const std::size_t before = host.lines().size();
        host.send_text(c.line);
        // A call after it: lines are taken in order, so its answer comes after the bad line's.
        host.send(Json{{"id", "next"}, {"cmd", "desktop_state"}, {"args", Json::object()}});
        auto next =
            host.wait_for([](const Json& l) { return l.contains("id") && l["id"] == "next"; });
        ASSERT_TRUE(next.contains("ok")) << next.dump();
        host.drain();
        const auto& lines = host.lines();
        ASSERT_EQ(lines.size(), before + 2) << "exactly one answer, then the next call's";
        const Json& answer = lines[before];
        const char* key = c.id.is_null() ? "error" : "err";
        ASSERT_EQ(answer.size(), c.id.is_null() ? 1u : 2u) << answer.dump();
        if (!c.id.is_null()) {
            EXPECT_EQ(answer["id"], c.id);
        }
        ASSERT_TRUE(answer.contains(key) && answer[key].is_string()) << answer.dump();
        const std::string text = answer[key];
        if (c.error.ends_with("…")) {
            const std::string start = c.error.substr(0, c.error.size() - std::string("…").size());
            EXPECT_TRUE(text.starts_with(start) && text.size() > start.size()) << text;
        } else {
            EXPECT_EQ(text, c.error);
        }
    }
    // The largest body the bound admits reaches the command (which answers when it is done,
    // maybe after later lines).
    host.send_text(R"({"id":15,"cmd":"save_write","headers":{"x-id":"0"},"raw":")" + max_body +
                   "\"}");
    auto largest = host.wait_for([](const Json& l) { return l.contains("id") && l["id"] == 15; });
    EXPECT_EQ(largest["err"], "no such file") << largest.dump();
    EXPECT_EQ(host.finish(), 0);
    EXPECT_EQ(host.stderr_text(), "");
}

TEST(HostLines, InterruptAndTerminateEndTheHostCleanly) {
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        TempDir dir;
        Headless host({.args = {"--data-dir", dir.path().string()}});
        // Waiting for an answer first makes sure that the signal meets a host that is already
        // serving.
        ASSERT_TRUE(host.call("desktop_state").contains("ok"));
        host.signal(number);
        // A process killed by the signal itself would give 128 plus its number, 143 for SIGTERM or
        // 130 for SIGINT, so 0 shows that the host ended by itself. Its input is still open, so
        // end of input cannot be the cause.
        EXPECT_EQ(host.wait_exit(), 0);
        EXPECT_EQ(host.lines().back(), (Json{{"exit", 0}}));
        EXPECT_EQ(host.stderr_text(), "");
    }
}

} // namespace
} // namespace parvel::testing
