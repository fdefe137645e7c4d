// Secure storage through parvel-headless, cross-checked with the store itself: on Linux
// gnome-keyring's secret service (the test runs inside tests/support/service-session.sh) through
// secret-tool, on Windows the Credential Manager through CredReadW and CredWriteW.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
// wincred.h needs the types of windows.h first.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on
#endif

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "support/headless.hpp"
#ifndef _WIN32
#include "support/programs.hpp"
#endif

namespace parvel::testing {
namespace {

constexpr const char* service = "com.parvel.desktop";

#ifdef _WIN32
// The generic credential of a target name, if there is one: its target, user, comment and blob
// under the names the Linux items have ("comment" for the label another program gives it).
std::vector<std::map<std::string, std::string>> items_of(const std::string& target) {
    CREDENTIALW* found = nullptr;
    if (!::CredReadW(utf8::to_wide(target).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        return {};
    }
    auto text = [](const wchar_t* s) { return s ? utf8::from_wide(s) : std::string(); };
    std::map<std::string, std::string> item{
        {"attribute.target", text(found->TargetName)},
        {"attribute.user", text(found->UserName)},
        {"comment", text(found->Comment)},
        {"secret", std::string(reinterpret_cast<const char*>(found->CredentialBlob),
                               found->CredentialBlobSize)}};
    ::CredFree(found);
    return {item};
}

void store_elsewhere(const std::string& label, const std::string& target,
                     const std::optional<std::string>& user, const std::string& secret) {
    std::wstring name = utf8::to_wide(target);
    std::wstring comment = utf8::to_wide(label);
    std::wstring user_name = utf8::to_wide(user.value_or(""));
    std::string blob = secret;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.Comment = comment.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = user ? user_name.data() : nullptr;
    ASSERT_TRUE(::CredWriteW(&credential, 0)) << "error " << ::GetLastError();
}

// Wine keeps each credential under a registry key named after the target, and those names end
// at 255 characters; Windows takes targets of 32767.
bool stores_short_targets() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A credential written by the host: its target, and the key as its user.
std::map<std::string, std::string> expected_item(const std::string& key) {
    const std::string target = key + "." + service;
    return {{"attribute.target", target}, {"attribute.user", key}, {"comment", ""}};
}
constexpr const char* their_label = "comment";
#else
// Runs a shell command and answers its standard output; `input` goes to its standard input.
std::string shell_output(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// Stores an item for a target name as another program would, with a user of its own if given,
// in the default collection or the one given.
void store_elsewhere(const std::string& label, const std::string& target,
                     const std::optional<std::string>& user, const std::string& secret,
                     const std::string& collection = "") {
    const std::string command = "secret-tool store --label='" + label + "'" +
                                (collection.empty() ? "" : " --collection='" + collection + "'") +
                                " target '" + target + "'" + (user ? " user " + *user : "");
    std::FILE* pipe = ::popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    std::fwrite(secret.data(), 1, secret.size(), pipe);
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

// What an item stored by the host holds besides its secret.
std::map<std::string, std::string> expected_item(const std::string& key) {
    const std::string target = key + "." + service;
    return {{"label", target},
            {"attribute.target", target},
            {"attribute.user", key},
            {"attribute.service", service}};
}
// The secret service takes target names of any length.
bool stores_short_targets() {
    return false;
}

// The label another program gave an item, under the name items_of uses.
constexpr const char* their_label = "label";

#endif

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
    const std::string value = "пароль ✓ 🔑 \"quoted\"";
    EXPECT_EQ(ok(set("token", value)), null_answer);
    EXPECT_EQ(ok(get("token")), Json(value));

    auto items = items_of("token.com.parvel.desktop");
    ASSERT_EQ(items.size(), 1u);
    for (const auto& [name, expected] : expected_item("token")) {
        EXPECT_EQ(items[0][name], expected) << name;
    }
    EXPECT_EQ(items[0]["secret"], value);

    // Replaced in place, still one item.
    EXPECT_EQ(ok(set("token", "second")), null_answer);
    EXPECT_EQ(ok(get("token")), Json("second"));
    EXPECT_EQ(items_of("token.com.parvel.desktop").size(), 1u);

    EXPECT_EQ(ok(remove("token")), null_answer);
    EXPECT_EQ(ok(get("token")), null_answer);
    EXPECT_TRUE(items_of("token.com.parvel.desktop").empty());
    EXPECT_EQ(ok(remove("token")), null_answer);
}

TEST_F(SecureStorage, LimitsInUtf8Bytes) {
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
    const Case cases[] = {
        {"full", std::string(2560, 'v'), ""},
        {"full-two-byte", two_byte_value, ""},
        {"over", std::string(2561, 'v'), secret_limit},
        {"over-two-byte", two_byte_value + "x", secret_limit},
        {std::string(513, 'k'), "v", ""},
        {std::string(514, 'k'), "v", user_limit},
    };
    for (const auto& c : cases) {
        if (c.error.empty() && c.key.size() + 1 + std::string_view(service).size() > 255 &&
            stores_short_targets()) {
            continue;
        }
        const Json answer = set(c.key, c.value);
        if (c.error.empty()) {
            EXPECT_EQ(ok(answer), null_answer) << c.key.size();
            EXPECT_EQ(ok(get(c.key)), Json(c.value)) << c.key.size();
        } else {
            EXPECT_EQ(err(answer), Json(c.error)) << c.key.size();
            // Nothing was stored.
            EXPECT_EQ(items_of(c.key + "." + service).size(), 0u);
        }
    }
    EXPECT_EQ(err(get(std::string(514, 'k'))), Json(user_limit));
    EXPECT_EQ(err(remove(std::string(514, 'k'))), Json(user_limit));
}

TEST_F(SecureStorage, BlobThatIsNotUtf8RejectsWithTheDecodingError) {
    struct Case {
        const char* key;
        std::string blob;
        const char* error;
    };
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
        store_elsewhere("written elsewhere", target, std::nullopt, c.blob);
        EXPECT_EQ(err(get(c.key)), Json(c.error)) << c.key;
    }
}

TEST_F(SecureStorage, OverwriteKeepsWhatAnotherToolGaveTheItem) {
    const std::string target = std::string("shared.") + service;
    store_elsewhere("their label", target, "someone-else", "old");
    EXPECT_EQ(ok(get("shared")), Json("old"));

    EXPECT_EQ(ok(set("shared", "new")), null_answer);
    EXPECT_EQ(ok(get("shared")), Json("new"));
    auto items = items_of(target);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["attribute.user"], "someone-else");
    EXPECT_EQ(items[0][their_label], "their label");
    EXPECT_EQ(items[0]["secret"], "new");
}

TEST_F(SecureStorage, ConcurrentCallsEachAnswer) {
    // Every call goes out before any answer is read, so they run at once on the pool.
    constexpr int keys = 6;
    constexpr int rounds = 4;
    std::vector<long long> sets;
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
    for (long long i = 1000; i < id; ++i) {
        const Json answer =
            host.wait_for([i](const Json& l) { return l.contains("id") && l["id"] == i; },
                          std::chrono::seconds(60));
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        if (!answer.contains("ok") || std::ranges::find(sets, i) != sets.end()) {
            continue;
        }
        // A get sees nothing yet or one of the values written for its key.
        const Json& value = answer["ok"];
        EXPECT_TRUE(value.is_null() || value.get<std::string>().starts_with("many")) << value;
    }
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

#ifndef _WIN32
// The secret service restarts under the running host (a new daemon, a new bus name owner, on the
// same keyring files): the host's next calls reach the new one, also after a second restart.
TEST_F(SecureStorage, CallsReachTheServiceAgainAfterItRestarts) {
    const char* restart = std::getenv("PARVEL_KEYRING_RESTART");
    ASSERT_NE(restart, nullptr) << "run inside tests/support/service-session.sh";
    EXPECT_EQ(ok(set("restarted", "before")), null_answer);
    for (const std::string round : {"first", "second"}) {
        ASSERT_EQ(std::system(restart), 0) << round;
        EXPECT_EQ(ok(get("restarted")), Json("before")) << round;
        EXPECT_EQ(ok(set("restarted-" + round, round)), null_answer) << round;
        EXPECT_EQ(items_of("restarted-" + round + "." + service).at(0)["secret"], round);
        ASSERT_EQ(std::system(restart), 0) << round;
        EXPECT_EQ(ok(remove("restarted-" + round)), null_answer) << round;
        EXPECT_TRUE(items_of("restarted-" + round + "." + service).empty()) << round;
    }
    EXPECT_EQ(ok(set("restarted", "after")), null_answer);
    EXPECT_EQ(items_of(std::string("restarted.") + service).at(0)["secret"], "after");
}
#endif

#ifndef _WIN32
// The resident memory of a process in KiB, from /proc.
long resident_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A sanitizer keeps freed memory aside for a while, so its builds measure nothing in memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// libsecret leaves the clean-up of every item proxy it drops to the default GLib main context;
// the host must run it, or each call keeps its proxy's memory (about 1 KiB) for good.
TEST_F(SecureStorage, ManyCallsKeepMemoryFlat) {
    if (sanitized) {
        GTEST_SKIP() << "a sanitizer's quarantine holds freed memory";
    }
    // Warm up first: the pools, the bus connection and the service's proxies are made once.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(ok(set("flat", "warm")), null_answer);
    }
    const long before = resident_kib(host.pid());
    constexpr int calls = 2000;
    for (int i = 0; i < calls; ++i) {
        ASSERT_EQ(ok(set("flat", std::string(100, 'v'))), null_answer);
    }
    const long after = resident_kib(host.pid());
    ASSERT_GT(before, 0);
    // Kept, 2000 proxies are 2 MiB and more; what stays is the allocator's own slack.
    EXPECT_LT(after - before, 1024) << "KiB kept over " << calls << " calls";
    EXPECT_EQ(ok(remove("flat")), null_answer);
}

void lock_default_collection() {
    ASSERT_EQ(run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                           "--object-path", "/org/freedesktop/secrets", "--method",
                           "org.freedesktop.Secret.Service.Lock",
                           "['/org/freedesktop/secrets/aliases/default']"}),
              0);
}

// The keyring's prompter, standing in for the desktop's password dialog: python3-dbusmock owning
// the prompter's name. It takes each prompt and never shows it, like a person who does not
// answer, until the test closes it (as a person cancelling the dialog).
class SilentPrompter {
public:
    SilentPrompter() {
        pid_ = std::stoi(
            shell_output("/usr/bin/python3 -m dbusmock --session org.gnome.keyring.SystemPrompter "
                         "/org/gnome/keyring/Prompter org.gnome.keyring.internal.Prompter "
                         ">/dev/null 2>&1 & echo $!"));
        for (int i = 0; i < 200 && !owned(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const char* method : {"BeginPrompting", "StopPrompting"}) {
            EXPECT_EQ(
                mock("AddMethod", {"org.gnome.keyring.internal.Prompter", method, "o", "", ""}), 0);
        }
        EXPECT_EQ(mock("AddMethod", {"org.gnome.keyring.internal.Prompter", "PerformPrompt",
                                     "osa{sv}s", "", ""}),
                  0);
    }
    ~SilentPrompter() { ::kill(pid_, SIGTERM); }
    SilentPrompter(const SilentPrompter&) = delete;
    SilentPrompter& operator=(const SilentPrompter&) = delete;

    // The prompts begun so far (their callback objects in the keyring), oldest first.
    std::vector<std::string> prompts() {
        const std::string calls =
            shell_output("gdbus call --session --dest org.gnome.keyring.SystemPrompter "
                         "--object-path /org/gnome/keyring/Prompter --method "
                         "org.freedesktop.DBus.Mock.GetMethodCalls BeginPrompting");
        std::vector<std::string> found;
        const std::regex path("/org/gnome/keyring/Prompt/[^']*");
        for (auto m = std::sregex_iterator(calls.begin(), calls.end(), path);
             m != std::sregex_iterator(); ++m) {
            found.push_back(m->str());
        }
        return found;
    }
    // Waits until at least `count` prompts have begun.
    bool wait_for_prompts(std::size_t count) {
        for (int i = 0; i < 600; ++i) {
            if (prompts().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Closes a prompt without an answer: the keyring stays locked.
    void close(const std::string& prompt) {
        EXPECT_EQ(run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                               "--object-path", prompt, "--method",
                               "org.gnome.keyring.internal.Prompter.Callback.PromptDone"}),
                  0);
    }

private:
    static bool owned() {
        return shell_output("gdbus call --session --dest org.freedesktop.DBus --object-path "
                            "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                            "org.gnome.keyring.SystemPrompter")
                   .find("true") != std::string::npos;
    }
    static int mock(const std::string& method, std::vector<std::string> args) {
        std::vector<std::string> command = {"gdbus",
                                            "call",
                                            "--session",
                                            "--dest",
                                            "org.gnome.keyring.SystemPrompter",
                                            "--object-path",
                                            "/org/gnome/keyring/Prompter",
                                            "--method",
                                            "org.freedesktop.DBus.Mock." + method};
        command.insert(command.end(), args.begin(), args.end());
        return run_program(command);
    }
    int pid_ = 0;
};

// A locked keyring is unlocked through its prompt for every call that meets it, also a read,
// write or removal of a stored key (none rejects at once). While the prompt waits for a person,
// other commands keep answering: a key kept in an unlocked collection, a key never stored, saving a
// file and a notification (the latter two share the blocking pool the secret calls once held), and
// the program still ends when asked. Run in a session of its own: the keyring stays locked.
TEST(SecureStoragePrompt, WaitsWithoutHoldingUpOtherCommands) {
    SilentPrompter prompter;
    TempDir dir;
    Headless host({.args = {"--data-dir", (dir / "app").string()}});
    ASSERT_EQ(ok(host.call("secure_set", {{"key", "token"}, {"value", "v"}})), null_answer);
    store_elsewhere("in the session collection", std::string("kept.") + service, std::nullopt,
                    "kept value", "/org/freedesktop/secrets/collection/session");
    lock_default_collection();

    // Calls that need the keyring unlocked, for a new key and for a stored one. The keyring shows
    // one prompt at a time (and may keep the others waiting behind it); ours keeps the calls of
    // one key in order.
    struct Waiting {
        const char* id;
        const char* command;
        Json args;
    };
    const Waiting waiting[] = {
        {"new-key", "secure_set", {{"key", "fresh"}, {"value", "w"}}},
        {"stored-get", "secure_get", {{"key", "token"}}},
        {"stored-set", "secure_set", {{"key", "token"}, {"value", "w"}}},
        {"stored-remove", "secure_remove", {{"key", "token"}}},
        {"new-key-again", "secure_set", {{"key", "fresh2"}, {"value", "w"}}},
    };
    for (const auto& w : waiting) {
        host.send(Json{{"id", w.id}, {"cmd", w.command}, {"args", w.args}});
    }
    ASSERT_TRUE(prompter.wait_for_prompts(1));

    EXPECT_EQ(ok(host.call("secure_get", {{"key", "kept"}})), Json("kept value"));
    EXPECT_EQ(ok(host.call("secure_get", {{"key", "never"}})), null_answer);
    const auto saved = dir / "saved.txt";
    host.send(Json{{"dialog", "save"}, {"answer", saved.string()}});
    const Json draft = ok(host.call("save_begin", {{"name", "saved.txt"}}));
    ASSERT_TRUE(draft.is_number_unsigned()) << draft;
    EXPECT_EQ(ok(host.call_raw("save_write", "saved while locked",
                               {{"x-id", std::to_string(draft.get<unsigned>())}})),
              null_answer);
    EXPECT_EQ(ok(host.call("save_finish", {{"id", draft}, {"keep", true}})), null_answer);
    EXPECT_EQ(shell_output("cat '" + saved.string() + "'"), "saved while locked");
    // No notification service runs here: it answers, with the bus's error.
    const Json shown = host.call("notify_show", {{"note", {{"id", "n"}, {"title", "t"}}}});
    EXPECT_TRUE(shown.contains("err") || shown.contains("ok")) << shown.dump();

    // None of the calls waiting for the keyring has answered.
    host.drain();
    for (const auto& line : host.lines()) {
        EXPECT_FALSE(line.contains("id") && line["id"].is_string()) << line.dump();
    }
    // The person closes the dialog: the call it was shown for rejects, the keyring stays locked.
    prompter.close(prompter.prompts().at(0));
    const Json answer =
        host.wait_for([](const Json& l) { return l.contains("id") && l["id"].is_string(); });
    EXPECT_TRUE(err(answer).get<std::string>().starts_with("Couldn't access platform storage: "))
        << answer.dump();
    EXPECT_EQ(items_of(std::string("token.") + service).size(), 1u);
    EXPECT_TRUE(items_of(std::string("fresh.") + service).empty());
    // Calls still waiting do not keep the program from ending when it is told to (the host ends
    // at the end of its input only once every call has answered).
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait_exit(), 0) << host.stderr_text();
}

// Where no prompt can be shown (no display for the keyring's prompter), every call that needs the
// locked keyring rejects as unreachable, a stored key's as well as a new one's. Run in a session
// of its own: the keyring stays locked.
TEST(SecureStorageLocked, RejectsAsUnreachable) {
    TempDir dir;
    Headless host({.args = {"--data-dir", (dir / "app").string()}});
    ASSERT_EQ(ok(host.call("secure_set", {{"key", "token"}, {"value", "v"}})), null_answer);
    lock_default_collection();
    struct Case {
        const char* command;
        Json args;
    };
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
    EXPECT_EQ(ok(host.call("secure_get", {{"key", "never"}})), null_answer);
}

// Without a secret service on the bus, every command says the storage cannot be reached.
TEST(SecureStorageWithoutService, RejectsAsUnreachable) {
    TempDir dir;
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
        EXPECT_GT(text.size(), std::string("Couldn't access platform storage: ").size());
    }
    EXPECT_EQ(host.finish(), 0);
}
#endif

} // namespace
} // namespace parvel::testing
