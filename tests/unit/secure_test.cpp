#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/command_table.hpp"
#include "runtime/runtime.hpp"
#include "secure/commands.hpp"
#include "secure/decode.hpp"
#include "secure/entry.hpp"
#include "secure/errors.hpp"
#include "secure/operations.hpp"
#include "secure/wipe.hpp"

namespace parvel::secure {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

TEST(SecureEntry, TargetIsKeyDotServiceAndUserIsTheKey) {
    struct Case {
        const char* key;
        const char* target;
    };
    const Case cases[] = {
        {"token", "token.com.parvel.desktop"},
        {"a.b", "a.b.com.parvel.desktop"}, // dots kept, nothing escaped
        {"", ".com.parvel.desktop"},
        {"ключ", "ключ.com.parvel.desktop"},
    };
    for (const auto& c : cases) {
        const Entry e = make_entry("com.parvel.desktop", c.key);
        EXPECT_EQ(e.target, c.target) << c.key;
        EXPECT_EQ(e.user, c.key);
        EXPECT_EQ(e.service, "com.parvel.desktop");
    }
}

TEST(SecureEntry, LimitsCountUtf8Bytes) {
    const std::string user_text = "Value of 'user' is longer than the platform limit of 513 chars";
    const std::string secret_text =
        "Value of 'secret' is longer than the platform limit of 2560 chars";
    // 257 two-byte characters are 514 bytes: over the key limit though only 257 characters.
    std::string two_byte_key;
    for (int i = 0; i < 257; ++i) {
        two_byte_key += "é";
    }
    EXPECT_TRUE(checked_entry("s", std::string(513, 'k')).has_value());
    EXPECT_EQ(checked_entry("s", std::string(514, 'k')).error(), user_text);
    EXPECT_EQ(checked_entry("s", two_byte_key).error(), user_text);
    EXPECT_TRUE(check_value(std::string(2560, 'v')).has_value());
    EXPECT_TRUE(check_value("").has_value());
    EXPECT_EQ(check_value(std::string(2561, 'v')).error(), secret_text);
    EXPECT_EQ(limit_text("secret", 2560), secret_text);
}

TEST(SecureDecode, StrictUtf8WithMaximalSubparts) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> blob;
        const char* error; // nullptr: valid
    };
    const Case cases[] = {
        {"empty", {}, nullptr},
        {"ascii", bytes({'a', 'b'}), nullptr},
        {"every length", bytes({0x24, 0xC2, 0xA2, 0xE2, 0x82, 0xAC, 0xF0, 0x90, 0x8D, 0x88}),
         nullptr},
        {"edges", bytes({0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}), nullptr},
        {"stray continuation", bytes({'a', 0x80}),
         "invalid utf-8 sequence of 1 bytes from index 1"},
        {"C0 overlong", bytes({0xC0, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"C1", bytes({0xC1, 0xBF}), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"F5", bytes({'x', 'y', 0xF5, 0x80, 0x80, 0x80}),
         "invalid utf-8 sequence of 1 bytes from index 2"},
        {"FF", bytes({0xFF}), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"E0 overlong", bytes({0xE0, 0x80, 0x80}),
         "invalid utf-8 sequence of 1 bytes from index 0"},
        {"surrogate", bytes({0xED, 0xA0, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0"},
        {"F0 overlong", bytes({0xF0, 0x80, 0x80, 0x80}),
         "invalid utf-8 sequence of 1 bytes from index 0"},
        {"past U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}),
         "invalid utf-8 sequence of 1 bytes from index 0"},
        {"two-byte cut by ascii", bytes({0xC3, 'a'}),
         "invalid utf-8 sequence of 1 bytes from index 0"},
        {"three-byte broken third", bytes({'o', 'k', 0xE2, 0x82, 'a'}),
         "invalid utf-8 sequence of 2 bytes from index 2"},
        {"four-byte broken fourth", bytes({0xF0, 0x9F, 0x98, 0x41}),
         "invalid utf-8 sequence of 3 bytes from index 0"},
        {"four-byte broken third", bytes({0xF0, 0x9F, 0x41, 0x41}),
         "invalid utf-8 sequence of 2 bytes from index 0"},
        {"ends after lead", bytes({'a', 'b', 0xC3}), "incomplete utf-8 byte sequence from index 2"},
        {"ends in three-byte", bytes({0xE2, 0x82}), "incomplete utf-8 byte sequence from index 0"},
        {"ends in four-byte", bytes({0x41, 0xF0, 0x9F, 0x98}),
         "incomplete utf-8 byte sequence from index 1"},
        // A bad byte before the end is reported as invalid, not as incomplete.
        {"bad then end", bytes({0xE2, 0x41}), "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        auto text = decode_utf8(c.blob);
        if (c.error == nullptr) {
            ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error();
            EXPECT_EQ(*text, std::string(c.blob.begin(), c.blob.end())) << c.name;
        } else {
            ASSERT_FALSE(text.has_value()) << c.name;
            EXPECT_EQ(text.error(), c.error) << c.name;
        }
    }
}

TEST(SecureErrors, TextsAndKinds) {
    struct Case {
        std::uint32_t code;
        const char* text;
        StoreError::Kind kind;
    };
    using enum StoreError::Kind;
    const Case cases[] = {
        {87, "Windows ERROR_INVALID_PARAMETER", failed},
        {1004, "Windows ERROR_INVALID_FLAGS", failed},
        {1168, "Windows ERROR_NOT_FOUND", failed},
        {1312, "Windows ERROR_NO_SUCH_LOGON_SESSION", unreachable},
        {2202, "Windows ERROR_BAD_USERNAME", failed},
        {5, "Windows error code 5", failed},
        {4294967295u, "Windows error code 4294967295", failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_error_text(c.code), c.text);
        const StoreError e = windows_failure(c.code);
        EXPECT_EQ(e.kind, c.kind) << c.code;
        EXPECT_EQ(e.text, c.text);
    }
    EXPECT_EQ(failure_text({unreachable, "Windows ERROR_NO_SUCH_LOGON_SESSION"}),
              "Couldn't access platform storage: Windows ERROR_NO_SUCH_LOGON_SESSION");
    EXPECT_EQ(failure_text({failed, "Windows error code 5"}),
              "Platform failure: Windows error code 5");
}

TEST(SecureWipe, ZeroesBuffersAndStrings) {
    auto buffer = bytes({1, 2, 3, 0xFF});
    wipe(buffer);
    EXPECT_EQ(buffer, bytes({0, 0, 0, 0}));

    std::string text(100, 's');
    const char* storage = text.data();
    wipe(text);
    EXPECT_TRUE(text.empty());
    // Still the same allocation (clear keeps it): every byte of it is zero.
    ASSERT_EQ(text.data(), storage);
    for (std::size_t i = 0; i < 100; ++i) {
        ASSERT_EQ(storage[i], 0) << i;
    }
}

// An in-memory store that records what it was asked and can be made to fail.
class FakeStore final : public CredentialStore {
public:
    std::map<std::string, std::pair<std::string, std::vector<std::uint8_t>>> items; // target →
                                                                                    // user, blob
    std::optional<StoreError> fail;
    bool throws = false;
    std::atomic<int> calls = 0;

    std::expected<std::optional<SecretBytes>, StoreError> read(const Entry& e) override {
        std::lock_guard lock(mutex_);
        ++calls;
        check();
        if (fail) {
            return std::unexpected(*fail);
        }
        auto it = items.find(e.target);
        if (it == items.end()) {
            return std::nullopt;
        }
        return SecretBytes(it->second.second);
    }
    std::expected<void, StoreError> write(const Entry& e,
                                          std::span<const std::uint8_t> v) override {
        std::lock_guard lock(mutex_);
        ++calls;
        check();
        if (fail) {
            return std::unexpected(*fail);
        }
        auto [it, fresh] = items.try_emplace(e.target, e.user, std::vector<std::uint8_t>{});
        it->second.second.assign(v.begin(), v.end());
        return {};
    }
    std::expected<void, StoreError> remove(const Entry& e) override {
        std::lock_guard lock(mutex_);
        ++calls;
        check();
        if (fail) {
            return std::unexpected(*fail);
        }
        items.erase(e.target);
        return {};
    }

private:
    void check() const {
        if (throws) {
            throw std::runtime_error("task 7 panicked");
        }
    }
    std::mutex mutex_;
};

TEST(SecureOperations, RulesAroundTheStore) {
    FakeStore store;
    const std::string service = "com.parvel.desktop";
    EXPECT_EQ(get(store, service, "token").value(), std::nullopt);
    EXPECT_TRUE(remove(store, service, "token").has_value());
    ASSERT_TRUE(set(store, service, "token", "зна\xC3\xA9").has_value());
    EXPECT_EQ(store.items.at("token.com.parvel.desktop").first, "token");
    EXPECT_EQ(get(store, service, "token").value(), "зна\xC3\xA9");

    // Over-long keys and values touch nothing.
    const int before = store.calls;
    EXPECT_EQ(get(store, service, std::string(514, 'k')).error(),
              "Value of 'user' is longer than the platform limit of 513 chars");
    EXPECT_EQ(remove(store, service, std::string(514, 'k')).error(),
              "Value of 'user' is longer than the platform limit of 513 chars");
    // The key is checked before the value.
    EXPECT_EQ(set(store, service, std::string(514, 'k'), std::string(2561, 'v')).error(),
              "Value of 'user' is longer than the platform limit of 513 chars");
    EXPECT_EQ(set(store, service, "token", std::string(2561, 'v')).error(),
              "Value of 'secret' is longer than the platform limit of 2560 chars");
    EXPECT_EQ(store.calls, before);
    EXPECT_EQ(get(store, service, "token").value(), "зна\xC3\xA9");

    store.items["bad.com.parvel.desktop"] = {"bad", bytes({'o', 'k', 0xE2, 0x82})};
    EXPECT_EQ(get(store, service, "bad").error(), "incomplete utf-8 byte sequence from index 2");

    store.fail = StoreError{StoreError::Kind::unreachable, "no service"};
    EXPECT_EQ(get(store, service, "token").error(), "Couldn't access platform storage: no service");
    store.fail = StoreError{StoreError::Kind::failed, "denied"};
    EXPECT_EQ(set(store, service, "token", "x").error(), "Platform failure: denied");
    EXPECT_EQ(remove(store, service, "token").error(), "Platform failure: denied");
}

// Dispatches one call through a table wired like the application's and waits for its answer.
class SecureCommands : public ::testing::Test {
protected:
    Runtime runtime{2, 2};
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    bridge::CommandTable table{bridge::PermissionSet::builtin(), runtime.executor()};

    void SetUp() override {
        register_commands(table, {.store = store,
                                  .service = "com.parvel.desktop",
                                  .blocking = runtime.blocking_executor()});
    }

    bridge::Result call(const std::string& command, const std::string& args) {
        std::promise<bridge::Result> answer;
        auto future = answer.get_future();
        table.dispatch({.window = "main", .local = true}, command,
                       bridge::Payload(parse_tracked(args).value()),
                       [&answer](bridge::Result r) { answer.set_value(std::move(r)); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }
};

TEST_F(SecureCommands, AnswerNullValuesAndErrors) {
    auto json = [](const bridge::Result& r) { return std::get<Json>(r.value()); };
    EXPECT_TRUE(json(call("secure_get", R"({"key":"token"})")).is_null());
    EXPECT_TRUE(json(call("secure_set", R"({"key":"token","value":"v1"})")).is_null());
    EXPECT_EQ(json(call("secure_get", R"({"key":"token"})")), Json("v1"));
    EXPECT_TRUE(json(call("secure_remove", R"({"key":"token"})")).is_null());
    EXPECT_TRUE(json(call("secure_get", R"({"key":"token"})")).is_null());
    EXPECT_FALSE(call("secure_set", R"({"key":"token"})").has_value());

    store->fail = StoreError{StoreError::Kind::failed, "denied"};
    EXPECT_EQ(call("secure_get", R"({"key":"token"})").error(), "Platform failure: denied");
    // A task that fails as a task answers its own text.
    store->throws = true;
    EXPECT_EQ(call("secure_set", R"({"key":"token","value":"v"})").error(), "task 7 panicked");
}

} // namespace
} // namespace parvel::secure
