// Secure storage through parvel-headless against gnome-keyring's secret service (the test runs
// inside tests/support/service-session.sh), cross-checked with secret-tool.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/headless.hpp"
#include "support/programs.hpp"

namespace parvel::testing {
namespace {

// The host keeps a key under the target "<key>.com.parvel.desktop", so key "token" is found as
// "token.com.parvel.desktop". The same name is also the item's "service" attribute.
constexpr const char* service = "com.parvel.desktop";

// Runs a shell command and answers its standard output; `input` goes to its standard input.
std::string shell_output(const std::string& command) {
    // The command goes through a shell, so callers must quote their own arguments. Only standard
    // output comes back; a caller that wants standard error too has to redirect it inside the
    // command, as items_of does.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string out;
    char buffer[4096];
    // fread returns 0 at the end of the stream, which ends the loop. A short read is appended by
    // its real length, so zero bytes in the output are kept as well.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// Stores an item as another program would, with the attributes given ("name value" pairs).
void store_with_secret_tool(const std::string& label, const std::string& attributes,
                            const std::string& secret) {
    // The label is put in single quotes here, while the attributes are pasted as they are, so the
    // caller quotes them. The secret stays out of the command and travels over standard input,
    // which lets it hold bytes that are not valid text.
    const std::string command = "secret-tool store --label='" + label + "' " + attributes;
    std::FILE* pipe = ::popen(command.c_str(), "w");
    // ASSERT leaves this helper only, not the test that called it: the test is marked as failed
    // but goes on.
    ASSERT_NE(pipe, nullptr);
    std::fwrite(secret.data(), 1, secret.size(), pipe);
    // pclose ends the tool's input and waits for it to exit, so a status of 0 means the item is in
    // place before the test reads it.
    ASSERT_EQ(::pclose(pipe), 0) << command;
}

// The items secret-tool finds for a target name: each one's "name = value" lines.
std::vector<std::map<std::string, std::string>> items_of(const std::string& target) {
    // "--all" lists each match, so a duplicate item shows up in the count. The two output streams
    // are merged, so that attribute lines are parsed whichever stream they are written to.
    const std::string out = shell_output("secret-tool search --all target '" + target + "' 2>&1");
    std::vector<std::map<std::string, std::string>> items;
    std::size_t start = 0;
    // Walks the output line by line. A last line without a newline ends at the size of the text,
    // and start then moves past it and ends the loop.
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            end = out.size();
        }
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // A line that opens with "[" is the heading of the next item. Anything before the first
        // heading, such as a message when nothing is found, belongs to no item and is dropped.
        if (line.starts_with("[")) {
            items.emplace_back();
        } else if (auto eq = line.find(" = "); eq != std::string::npos && !items.empty()) {
            // The split is at the first " = ", so "secret = a = b" gives the name "secret" and the
            // value "a = b". A value that spans several lines keeps only its first, so the tests
            // compare values of one line.
            items.back()[line.substr(0, eq)] = line.substr(eq + 3);
        }
    }
    return items;
}

// Each test gets a new data folder and a new host process, but the items live in the keyring of
// the session, not in that folder. The tests on this fixture therefore use different keys, and a
// new one should do the same.
class SecureStorage : public ::testing::Test {
protected:
    // Must stay above host: members are built in order of declaration, and host's arguments use
    // this path. It is also destroyed after host, so the folder outlives the process object.
    TempDir dir;
    Headless host{{.args = {"--data-dir", (dir / "app").string()}}};

    Json get(const std::string& key) { return host.call("secure_get", {{"key", key}}); }
    Json set(const std::string& key, const std::string& value) {
        return host.call("secure_set", {{"key", key}, {"value", value}});
    }
    Json remove(const std::string& key) { return host.call("secure_remove", {{"key", key}}); }
};

// The value of an answer that must succeed; a rejection becomes a string no test expects.
Json ok(const Json& answer) {
    // The whole answer goes into the text, so a failed comparison prints the reason the host gave.
    return answer.contains("ok") ? answer.at("ok") : Json("not ok: " + answer.dump());
}
// The text of an answer that must fail.
Json err(const Json& answer) {
    return answer.contains("err") ? answer.at("err") : Json("no error: " + answer.dump());
}

// What a set or a remove answers on success, and what a get answers for a key that has no item.
const Json null_answer = Json(nullptr);

TEST_F(SecureStorage, NeverSetKeyReadsAndRemovesAsNull) {
    EXPECT_EQ(ok(get("never")), null_answer);
    EXPECT_EQ(ok(remove("never")), null_answer);
    // Neither the read nor the remove may leave an item behind.
    EXPECT_TRUE(items_of("never.com.parvel.desktop").empty());
}

TEST_F(SecureStorage, RoundTripIsOneItemWithTheEntrysAttributesAndLabel) {
    // Two-, three- and four-byte UTF-8 sequences and quotes must survive the JSON request, the
    // keyring and the answer.
    const std::string value = "пароль ✓ 🔑 \"quoted\"";
    EXPECT_EQ(ok(set("token", value)), null_answer);
    EXPECT_EQ(ok(get("token")), Json(value));

    auto items = items_of("token.com.parvel.desktop");
    // The lines below index items[0], so the test has to stop here when nothing was found.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["label"], "token.com.parvel.desktop");
    EXPECT_EQ(items[0]["attribute.target"], "token.com.parvel.desktop");
    EXPECT_EQ(items[0]["attribute.user"], "token");
    EXPECT_EQ(items[0]["attribute.service"], service);
    EXPECT_EQ(items[0]["secret"], value);

    // Replaced in place, still one item.
    EXPECT_EQ(ok(set("token", "second")), null_answer);
    EXPECT_EQ(ok(get("token")), Json("second"));
    EXPECT_EQ(items_of("token.com.parvel.desktop").size(), 1u);

    EXPECT_EQ(ok(remove("token")), null_answer);
    EXPECT_EQ(ok(get("token")), null_answer);
    EXPECT_TRUE(items_of("token.com.parvel.desktop").empty());
    // Removing a key a second time succeeds just like removing one that was never set.
    EXPECT_EQ(ok(remove("token")), null_answer);
}

TEST_F(SecureStorage, LimitsInUtf8Bytes) {
    // The messages speak of chars, but the count is in UTF-8 bytes, as the two-byte cases below
    // show.
    const std::string user_limit = "Value of 'user' is longer than the platform limit of 513 chars";
    const std::string secret_limit =
        "Value of 'secret' is longer than the platform limit of 2560 chars";
    std::string two_byte_value; // 1280 characters, 2560 bytes
    for (int i = 0; i < 1280; ++i) {
        two_byte_value += "ж";
    }
    struct Case {
        std::string key;
        std::string value;
        std::string error; // empty: stored and read back
    };
    // Each limit is tried at its exact value and one byte above. "over-two-byte" has 1281
    // characters but 2561 bytes, so a check that counted characters would let it through.
    const Case cases[] = {
        {"full", std::string(2560, 'v'), ""},
        {"full-two-byte", two_byte_value, ""},
        {"over", std::string(2561, 'v'), secret_limit},
        {"over-two-byte", two_byte_value + "x", secret_limit},
        {std::string(513, 'k'), "v", ""},
        {std::string(514, 'k'), "v", user_limit},
    };
    for (const auto& c : cases) {
        const Json answer = set(c.key, c.value);
        if (c.error.empty()) {
            // The size is printed in place of the key, which can be 514 characters long.
            EXPECT_EQ(ok(answer), null_answer) << c.key.size();
            EXPECT_EQ(ok(get(c.key)), Json(c.value)) << c.key.size();
        } else {
            EXPECT_EQ(err(answer), Json(c.error)) << c.key.size();
            // Nothing was stored.
            EXPECT_EQ(items_of(c.key + "." + service).size(), 0u);
        }
    }
    // The key's length is checked for reads and removals too: they reject instead of answering
    // null for an item that cannot exist.
    EXPECT_EQ(err(get(std::string(514, 'k'))), Json(user_limit));
    EXPECT_EQ(err(remove(std::string(514, 'k'))), Json(user_limit));
}

TEST_F(SecureStorage, BlobThatIsNotUtf8RejectsWithTheDecodingError) {
    struct Case {
        const char* key;
        std::string blob;
        const char* error;
    };
    // E2 opens a three-byte sequence that ends after two, so it is incomplete. FF cannot start a
    // sequence, so one byte is invalid. F0 9F 98 lacks its fourth byte before "A", so three are
    // invalid. The literals are split because a hex escape takes in all hex digits that follow:
    // "\xFFabc" would be read as one escape.
    const Case cases[] = {
        {"cut", "ok\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"stray",
         "\xFF"
         "abc",
         "invalid utf-8 sequence of 1 bytes from index 0"},
        {"broken",
         "ab\xF0\x9F\x98"
         "A",
         "invalid utf-8 sequence of 3 bytes from index 2"},
    };
    for (const auto& c : cases) {
        const std::string target = std::string(c.key) + "." + service;
        // A JSON string cannot carry these bytes through secure_set, so the item is planted from
        // outside. It has no user or service attribute, which shows that the lookup needs the
        // target alone.
        store_with_secret_tool("written elsewhere", "target '" + target + "'", c.blob);
        EXPECT_EQ(err(get(c.key)), Json(c.error)) << c.key;
    }
}

TEST_F(SecureStorage, OverwriteKeepsWhatAnotherToolGaveTheItem) {
    const std::string target = std::string("shared.") + service;
    // The user differs from the key the host would write, so a lookup by user would miss this item
    // and the set below would add a second one.
    store_with_secret_tool("their label", "target '" + target + "' user someone-else", "old");
    EXPECT_EQ(ok(get("shared")), Json("old"));

    EXPECT_EQ(ok(set("shared", "new")), null_answer);
    EXPECT_EQ(ok(get("shared")), Json("new"));
    auto items = items_of(target);
    ASSERT_EQ(items.size(), 1u);
    // Only the secret is replaced; the attributes and the label stay as the other tool wrote them.
    EXPECT_EQ(items[0]["attribute.user"], "someone-else");
    EXPECT_EQ(items[0]["label"], "their label");
    EXPECT_EQ(items[0]["secret"], "new");
}

TEST_F(SecureStorage, ConcurrentCallsEachAnswer) {
    // Every call goes out before any answer is read, so they run at once on the pool.
    constexpr int keys = 6;
    constexpr int rounds = 4;
    std::vector<long long> sets;
    // 4 rounds of 6 keys with a set and a get each take 48 ids, 1000 to 1047. The sets have the
    // even ones, and sets remembers them.
    long long id = 1000;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < keys; ++k) {
            const std::string key = "many" + std::to_string(k);
            host.send(Json{{"id", id},
                           {"cmd", "secure_set"},
                           {"args", {{"key", key}, {"value", key + "-" + std::to_string(r)}}}});
            sets.push_back(id++);
            host.send(Json{{"id", id++}, {"cmd", "secure_get"}, {"args", {{"key", key}}}});
        }
    }
    // Answers may come in any order, so each is picked out by its id.
    for (long long i = 1000; i < id; ++i) {
        const Json answer =
            host.wait_for([i](const Json& l) { return l.contains("id") && l["id"] == i; },
                          std::chrono::seconds(60));
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        // A set answers null and a failed call has no value, so only successful gets go on to the
        // check below.
        if (!answer.contains("ok") || std::ranges::find(sets, i) != sets.end()) {
            continue;
        }
        // A get sees nothing yet or one of the values written for its key.
        const Json& value = answer["ok"];
        EXPECT_TRUE(value.is_null() || value.get<std::string>().starts_with("many")) << value;
    }
    // Which round wrote last is not fixed: "many0" may end as any of "many0-0" to "many0-3". But
    // sets that overlap must not leave two items for one key.
    for (int k = 0; k < keys; ++k) {
        const std::string key = "many" + std::to_string(k);
        const Json value = ok(get(key));
        ASSERT_TRUE(value.is_string()) << key;
        std::set<std::string> written;
        for (int r = 0; r < rounds; ++r) {
            written.insert(key + "-" + std::to_string(r));
        }
        EXPECT_TRUE(written.contains(value.get<std::string>())) << value;
        EXPECT_EQ(items_of(key + "." + service).size(), 1u) << key;
    }
}

// A locked keyring cannot be reached either, and is not unlocked (no prompt can be shown here).
// Run in a session of its own: the keyring stays locked.
TEST(SecureStorageLocked, RejectsAsUnreachable) {
    TempDir dir;
    Headless host({.args = {"--data-dir", (dir / "app").string()}});
    // Storing while the keyring is still open shows that the service works, so the rejections
    // below come from the lock.
    ASSERT_EQ(ok(host.call("secure_set", {{"key", "token"}, {"value", "v"}})), null_answer);
    ASSERT_EQ(run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                           "--object-path", "/org/freedesktop/secrets", "--method",
                           "org.freedesktop.Secret.Service.Lock",
                           "['/org/freedesktop/secrets/aliases/default']"}),
              0);
    struct Case {
        const char* command;
        Json args;
    };
    // "token" has an item that is now locked, while "fresh" has none: creating an item must be
    // refused just as replacing one is.
    const Case cases[] = {
        {"secure_get", {{"key", "token"}}},
        {"secure_set", {{"key", "token"}, {"value", "w"}}},
        {"secure_set", {{"key", "fresh"}, {"value", "w"}}},
        {"secure_remove", {{"key", "token"}}},
    };
    for (const auto& c : cases) {
        const auto text = err(host.call(c.command, c.args)).get<std::string>();
        EXPECT_TRUE(text.starts_with("Couldn't access platform storage: ")) << c.command << text;
    }
}

// Without a secret service on the bus, every command says the storage cannot be reached.
TEST(SecureStorageWithoutService, RejectsAsUnreachable) {
    TempDir dir;
    // dbus-run-session gives the host a private bus set up by this configuration, apart from the
    // bus of the test session, where a secret service does run.
    LineProcess host({"dbus-run-session", "--config-file=" PARVEL_BARE_SESSION_CONF, "--",
                      PARVEL_HEADLESS_PATH, "--data-dir", (dir / "app").string(), "--"});
    const Json calls[] = {
        {{"id", 1}, {"cmd", "secure_get"}, {"args", {{"key", "token"}}}},
        {{"id", 2}, {"cmd", "secure_set"}, {"args", {{"key", "token"}, {"value", "v"}}}},
        {{"id", 3}, {"cmd", "secure_remove"}, {"args", {{"key", "token"}}}},
    };
    for (const auto& call : calls) {
        host.send(call);
        const Json answer = host.wait_for(
            [&call](const Json& l) { return l.contains("id") && l["id"] == call["id"]; },
            std::chrono::seconds(60));
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        const auto text = answer["err"].get<std::string>();
        EXPECT_TRUE(text.starts_with("Couldn't access platform storage: ")) << text;
        // A reason must follow the prefix; its wording is left open.
        EXPECT_GT(text.size(), std::string("Couldn't access platform storage: ").size());
    }
    // The rejections do not bring the host down: it still ends with status 0.
    EXPECT_EQ(host.finish(), 0);
}

} // namespace
} // namespace parvel::testing
