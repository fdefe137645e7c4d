#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "bridge/args.hpp"
#include "bridge/command_table.hpp"
#include "bridge/permissions.hpp"
#include "bridge/reply.hpp"

namespace parvel::bridge {
namespace {

TrackedJson doc(std::string_view text) {
    return parse_tracked(text).value();
}

TEST(TrackedJson, RecordsObjectsThatRepeatAMember) {
    auto d = doc(R"({"a": 1, "request": {"url": "x", "body": {"kind": "none", "kind": "text"}},
                     "a/b": {"z": 1, "z": 2}, "a": 2})");
    EXPECT_EQ(d.repeated.pointers(), (std::vector<std::string>{"", "/request/body", "/a~1b"}));
    EXPECT_EQ(d.value["a"], 2) << "the last value wins";
    EXPECT_EQ(d.value.begin().key(), "a") << "at the first position";
    EXPECT_TRUE(d.repeats_within("/request"));
    EXPECT_TRUE(d.repeated.at(""));
    EXPECT_FALSE(d.repeated.at("/request"));
    EXPECT_FALSE(d.repeats_within("/req"));
    EXPECT_FALSE(d.repeats_within("/request/url"));
    EXPECT_EQ(d.at("/request").repeated.pointers(), std::vector<std::string>{"/body"});
}

TEST(TrackedJson, IsStrict) {
    for (auto bad : {"{\"a\": 1,}", "\xEF\xBB\xBF{}", "{'a': 1}", "{\"a\": 1} x", "// c\n{}", ""}) {
        EXPECT_FALSE(parse_tracked(bad)) << bad;
    }
}

TEST(DecodeArgs, ChecksEveryKindAndItsRange) {
    const std::vector<ArgSpec> schema{
        ArgSpec::of("id", ArgKind::u32),
        ArgSpec::of("code", ArgKind::u16),
        ArgSpec::of("count", ArgKind::i64),
        ArgSpec::of("text", ArgKind::string),
        ArgSpec::of("protocols", ArgKind::string_array),
    };
    const Json good = {{"id", 4294967295u},
                       {"code", 65535},
                       {"count", -9223372036854775807LL - 1},
                       {"text", ""},
                       {"protocols", Json::array({"a"})},
                       {"unlisted", {1, 2}}};
    auto ok = decode_args("cmd", schema, TrackedJson{good, {}});
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->u32("id"), 4294967295u);
    EXPECT_EQ(ok->i64("count"), std::numeric_limits<std::int64_t>::min());

    struct Case {
        const char* key;
        Json value;
        const char* error;
    };
    const Case cases[] = {
        {"id", 4294967296u,
         "invalid argument \"id\" of command \"cmd\": expected an integer from 0 to 4294967295, "
         "found 4294967296"},
        {"id", -1,
         "invalid argument \"id\" of command \"cmd\": expected an integer from 0 to 4294967295, "
         "found -1"},
        {"id", 7.0,
         "invalid argument \"id\" of command \"cmd\": expected an integer from 0 to 4294967295, "
         "found 7.0"},
        {"id", "7",
         "invalid argument \"id\" of command \"cmd\": expected an integer from 0 to 4294967295, "
         "found a string"},
        {"code", 65536,
         "invalid argument \"code\" of command \"cmd\": expected an integer from 0 to 65535, found "
         "65536"},
        {"count", 9223372036854775808ull,
         "invalid argument \"count\" of command \"cmd\": expected an integer from "
         "-9223372036854775808 to 9223372036854775807, found 9223372036854775808"},
        {"text", Json::array(),
         "invalid argument \"text\" of command \"cmd\": expected a string, found an array"},
        {"protocols", Json::array({"a", 1}),
         "invalid argument \"protocols\" of command \"cmd\": expected an array of strings, found "
         "an array"},
    };
    for (const auto& c : cases) {
        Json args = good;
        args[c.key] = c.value;
        auto r = decode_args("cmd", schema, TrackedJson{args, {}});
        ASSERT_FALSE(r) << c.key;
        EXPECT_EQ(r.error(), c.error);
    }
    // The first failing argument in schema order is the one reported.
    auto r = decode_args("cmd", schema, TrackedJson{Json{{"text", 1}}, {}});
    EXPECT_EQ(r.error(), "missing argument \"id\" of command \"cmd\"");
    EXPECT_EQ(decode_args("cmd", schema, TrackedJson{Json::array(), {}}).error(),
              "invalid arguments of command \"cmd\": expected an object, found an array");
}

TEST(DecodeArgs, CompoundArgumentsCheckTheirMembersAndRefuseRepeats) {
    const std::vector<ArgSpec> schema{ArgSpec::compound(
        "request",
        {ArgSpec::of("id", ArgKind::u32), ArgSpec::of("url", ArgKind::string),
         ArgSpec::of("headers", ArgKind::string_pairs),
         ArgSpec::compound("body", {ArgSpec::choice("kind", {"none", "text", "stream"}),
                                    ArgSpec::of("length", ArgKind::number).as_optional()})})};
    struct Case {
        const char* json;
        const char* error; // nullptr: accepted
    };
    const Case cases[] = {
        {R"({"request": {"id": 1, "url": "u", "headers": [["a", "b"]], "body": {"kind": "none"}}})",
         nullptr},
        {R"({"request": {"id": 1, "url": "u", "headers": [], "body": {"kind": "stream", "length": null}}})",
         nullptr},
        {R"({"request": {"id": 1, "url": "u", "url": "v", "headers": [], "body": {"kind": "none"}}})",
         "invalid argument \"request\" of command \"c\": a member is repeated"},
        {R"({"request": {"id": 1, "url": "u", "headers": [], "body": {"kind": "none", "kind": "text"}}})",
         "invalid argument \"request\" of command \"c\": a member is repeated"},
        {R"({"request": {"id": 1, "headers": [], "body": {"kind": "none"}}})",
         "invalid argument \"request\" of command \"c\": missing member \"url\""},
        {R"({"request": {"id": 1, "url": "u", "headers": [["a"]], "body": {"kind": "none"}}})",
         "invalid argument \"request\" of command \"c\": member \"headers\": expected an array of "
         "[name, value] string pairs, found an array"},
        {R"({"request": {"id": 1, "url": "u", "headers": [], "body": {"kind": "file"}}})",
         "invalid argument \"request\" of command \"c\": member \"body\": member \"kind\": "
         "expected one of \"none\", \"text\", \"stream\", found a string"},
    };
    for (const auto& c : cases) {
        auto r = decode_args("c", schema, doc(c.json));
        if (!c.error) {
            EXPECT_TRUE(r) << c.json << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.json;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(RawBody, XIdMustBeAStrictUnsigned32BitNumber) {
    struct Case {
        std::optional<std::string> value; // nullopt: header missing
        std::optional<std::uint32_t> id;
    };
    const Case cases[] = {
        {"7", 7},
        {"+7", 7},
        {"0", 0},
        {"4294967295", 4294967295u},
        {"007", 7},
        {"4294967296", {}},
        {"-1", {}},
        {"", {}},
        {"+", {}},
        {"-", {}},
        {" 7", {}},
        {"7\t", {}},
        {"1e3", {}},
        {"0x10", {}},
        {"\xD9\xA7", {}},
        {std::nullopt, {}},
        {"99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        Headers headers{{"content-type", "application/octet-stream"}};
        if (c.value) {
            headers.emplace_back("X-Id", *c.value);
        }
        auto r = parse_x_id(headers);
        if (c.id) {
            ASSERT_TRUE(r) << *c.value;
            EXPECT_EQ(*r, *c.id);
        } else {
            ASSERT_FALSE(r) << c.value.value_or("<missing>");
            EXPECT_EQ(r.error(), "missing x-id");
        }
    }
}

TEST(Permissions, BuiltinSetAdmitsExactlyTheCommandTableAndFourShellCommands) {
    const auto& set = PermissionSet::builtin();
    EXPECT_EQ(set.identifier(), "parvel-desktop");
    std::set<std::string, std::less<>> expected{"set_badge",
                                                "clipboard_read",
                                                "clipboard_write",
                                                "save_begin",
                                                "save_write",
                                                "save_finish",
                                                "http_request",
                                                "http_open",
                                                "http_write",
                                                "http_read",
                                                "http_abort",
                                                "socket_open",
                                                "socket_send",
                                                "socket_close",
                                                "notify_show",
                                                "notify_dismiss",
                                                "notify_permission",
                                                "notify_request",
                                                "notify_settings",
                                                "secure_get",
                                                "secure_set",
                                                "secure_remove",
                                                "open_external",
                                                "take_links",
                                                "take_opened",
                                                "update_check",
                                                "update_install",
                                                "set_unsaved",
                                                "desktop_state",
                                                "set_autostart",
                                                "set_do_not_disturb",
                                                "set_language",
                                                "zoom",
                                                "plugin:event|listen",
                                                "plugin:event|unlisten",
                                                "plugin:window|start_dragging",
                                                "plugin:window|internal_toggle_maximize"};
    EXPECT_EQ(set.commands(), expected);
    EXPECT_TRUE(set.admits_caller("main", true));
    EXPECT_FALSE(set.admits_caller("main", false));
    EXPECT_FALSE(set.admits_caller("other", true));
}

TEST(Permissions, DenyWinsAndUnknownIdentifiersAreErrors) {
    const char* manifest = R"({"permissions": [
        {"identifier": "allow-a", "commands": {"allow": ["a"]}},
        {"identifier": "deny-a", "commands": {"deny": ["a"]}},
        {"identifier": "allow-b", "commands": {"allow": ["b"]}}]})";
    auto set = PermissionSet::resolve(
        manifest,
        R"({"identifier": "x", "windows": ["w"], "permissions": ["allow-a", "deny-a", "allow-b"]})");
    ASSERT_TRUE(set) << set.error();
    EXPECT_FALSE(set->admits_command("a"));
    EXPECT_TRUE(set->admits_command("b"));
    auto bad = PermissionSet::resolve(
        manifest, R"({"identifier": "x", "windows": ["w"], "permissions": ["allow-c"]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "unknown permission allow-c");
}

// An async command that names an executor runs there; the others run on the table's.
TEST(CommandTableDispatch, AnAsyncCommandRunsOnTheExecutorItNames) {
    boost::asio::io_context table_io;
    boost::asio::io_context own_io;
    CommandTable table(PermissionSet::builtin(), table_io.get_executor());
    std::vector<std::string> ran_on;
    auto handler = [&](std::string command) {
        return AsyncHandler([&, command](Call) -> asio::awaitable<Result> {
            ran_on.push_back(command +
                             (table_io.get_executor().running_in_this_thread() ? " on the table's"
                              : own_io.get_executor().running_in_this_thread() ? " on its own"
                                                                               : " elsewhere"));
            co_return Json(command);
        });
    };
    table.add({.name = "http_request", .handler = handler("http_request")});
    table.add({.name = "http_read",
               .args = {ArgSpec::of("id", ArgKind::u32)},
               .handler = handler("http_read"),
               .executor = own_io.get_executor()});
    std::vector<std::string> answers;
    auto record = [&answers](Result result) { answers.push_back(std::get<Json>(*result).dump()); };
    table.dispatch({"main", true}, "http_read", Payload(doc(R"({"id":1})")), record);
    table.dispatch({"main", true}, "http_request", Payload(doc("{}")), record);
    EXPECT_TRUE(answers.empty());
    std::thread own([&] { own_io.run(); });
    own.join();
    table_io.run();
    EXPECT_EQ(ran_on,
              (std::vector<std::string>{"http_read on its own", "http_request on the table's"}));
    EXPECT_EQ(answers, (std::vector<std::string>{"\"http_read\"", "\"http_request\""}));
}

// An async command whose answer is there already answers at once on the calling thread; one
// whose answer is not goes to its handler on the executor as before.
TEST(CommandTableDispatch, AnAsyncCommandAnswersAtOnceWhenItsAnswerIsReady) {
    boost::asio::io_context io;
    CommandTable table(PermissionSet::builtin(), io.get_executor());
    int handled = 0;
    table.add({.name = "http_read",
               .args = {ArgSpec::of("id", ArgKind::u32)},
               .handler = AsyncHandler([&handled](Call) -> asio::awaitable<Result> {
                   ++handled;
                   co_return Json("later");
               }),
               .ready = [](Call& call) -> std::optional<Result> {
                   switch (call.args.u32("id")) {
                   case 1:
                       return Json("now");
                   case 2:
                       return std::unexpected(std::string("gone"));
                   case 3:
                       throw std::runtime_error("broken");
                   default:
                       return std::nullopt;
                   }
               }});
    struct Case {
        std::uint32_t id;
        bool at_once;
        std::string answer; // the JSON answer, or "error: " and the error's text
    };
    const Case cases[] = {
        {1, true, "\"now\""},
        {2, true, "error: gone"},
        {3, true, "error: internal error: broken"},
        {4, false, "\"later\""},
    };
    for (const auto& c : cases) {
        std::optional<std::string> answer;
        table.dispatch(
            {"main", true}, "http_read", Payload(doc("{\"id\":" + std::to_string(c.id) + "}")),
            [&answer](Result result) {
                answer = result ? std::get<Json>(*result).dump() : "error: " + result.error();
            });
        EXPECT_EQ(answer.has_value(), c.at_once) << c.id;
        io.restart();
        io.run();
        EXPECT_EQ(answer.value_or("(none)"), c.answer) << c.id;
    }
    EXPECT_EQ(handled, 1) << "only the call whose answer was not ready reached the handler";

    // A caller the table refuses never reaches the ready answer either.
    std::optional<std::string> refused;
    table.dispatch({"main", false}, "http_read", Payload(doc(R"({"id":1})")),
                   [&refused](Result result) { refused = result ? "answered" : result.error(); });
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("is not allowed"), std::string::npos) << *refused;
}

// A call that takes only an answer there at once: one that would have to wait is neither run
// nor answered, and says so through `not_yet`; whatever answers at once (a ready answer, a sync
// command, a refusal, an argument error) answers as usual.
TEST(CommandTableDispatch, ACallThatTakesOnlyAnAnswerAtOnceIsNotRunWhenItWouldWait) {
    boost::asio::io_context io;
    CommandTable table(PermissionSet::builtin(), io.get_executor());
    int handled = 0;
    auto handler = AsyncHandler([&handled](Call) -> asio::awaitable<Result> {
        ++handled;
        co_return Json("handled");
    });
    table.add({.name = "http_read",
               .args = {ArgSpec::of("id", ArgKind::u32)},
               .handler = handler,
               .ready = [](Call& call) -> std::optional<Result> {
                   if (call.args.u32("id") == 1) {
                       return Json("ready");
                   }
                   return std::nullopt;
               }});
    table.add({.name = "http_request", .handler = handler});
    table.add({.name = "http_abort",
               .args = {ArgSpec::of("id", ArgKind::u32)},
               .handler = SyncHandler([](Call&) -> Result { return Json("sync"); })});
    struct Case {
        const char* label;
        Caller caller;
        const char* command;
        const char* args;
        std::string answer; // the answer, "error: " and a part of its text, or "not yet"
    };
    const Case cases[] = {
        {"ready", {"main", true}, "http_read", R"({"id":1})", "\"ready\""},
        {"would wait", {"main", true}, "http_read", R"({"id":2})", "not yet"},
        {"no ready answer at all", {"main", true}, "http_request", "{}", "not yet"},
        {"sync", {"main", true}, "http_abort", R"({"id":2})", "\"sync\""},
        {"bad argument", {"main", true}, "http_read", R"({"id":"x"})", "error: id"},
        {"refused caller", {"main", false}, "http_read", R"({"id":2})", "error: is not allowed"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        Payload payload(doc(c.args));
        payload.not_yet = [&seen] { seen.emplace_back("not yet"); };
        table.dispatch(c.caller, c.command, std::move(payload), [&seen](Result result) {
            seen.push_back(!result ? "error: " + result.error() : std::get<Json>(*result).dump());
        });
        io.restart();
        io.run();
        ASSERT_EQ(seen.size(), 1u) << c.label << ": exactly one of the two, once";
        if (c.answer.starts_with("error: ")) {
            EXPECT_TRUE(seen[0].starts_with("error: ")) << c.label << ": " << seen[0];
            EXPECT_NE(seen[0].find(c.answer.substr(7)), std::string::npos)
                << c.label << ": " << seen[0];
        } else {
            EXPECT_EQ(seen[0], c.answer) << c.label;
        }
    }
    EXPECT_EQ(handled, 0) << "no handler ran for a call that takes only an answer at once";
}

} // namespace
} // namespace parvel::bridge
