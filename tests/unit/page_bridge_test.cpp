#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/assets/assets.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_rules.hpp"

namespace parvel::shell {
namespace {

using bridge::Bytes;
using bridge::Headers;

Bytes bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string text(const Bytes& body) {
    return {body.begin(), body.end()};
}

// A page bridge as a shell drives it: a real main-thread queue the test drains, the scripts the
// web view would run, the calls the command handler got and every answer given to the engine.
class Page {
public:
    // `page_origin`: the page the web client runs in is of that origin, not `origin`'s (a
    // dev server's).
    explicit Page(std::string_view origin = scheme_origin, std::string_view page_origin = {})
        : origin_(origin), page_origin_(page_origin),
          bridge_(
              {.origin = origin_,
               .page_origin = page_origin_,
               .run_script = [this](std::string script) { scripts.push_back(std::move(script)); },
               .post =
                   [this](std::move_only_function<void()> task) {
                       std::lock_guard lock(mutex_);
                       queue_.push_back(std::move(task));
                   }}) {
        bridge_.set_content_security_policy("default-src 'self'");
        bridge_.set_invoke([this](bridge::Caller caller, std::string command,
                                  bridge::Payload payload, bridge::Responder responder) {
            calls.push_back(
                {std::move(caller), std::move(command), std::move(payload), std::move(responder)});
        });
        bridge_.set_page_uri(page_uri());
    }

    [[nodiscard]] std::string page_uri() const {
        return (page_origin_.empty() ? origin_ : page_origin_) + "/index.html";
    }

    PageBridge& bridge() { return bridge_; }

    // Runs what was posted until nothing is left, as the main loop would.
    void drain() {
        for (;;) {
            std::deque<std::move_only_function<void()>> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(queue_);
            }
            if (batch.empty()) {
                return;
            }
            for (auto& task : batch) {
                task();
            }
        }
    }

    [[nodiscard]] std::size_t queued() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    // A request of the web client's own runtime in the main view.
    [[nodiscard]] PageRequest request(std::string method, std::string path,
                                      Headers headers = {{"X-Parvel-Bridge", "1"}}) const {
        return {.method = std::move(method),
                .path = std::move(path),
                .headers = std::move(headers),
                .body = {},
                .main_view = true,
                .view_uri = page_uri()};
    }

    [[nodiscard]] PageRequest call(std::string command, std::string_view json) const {
        auto out = request("POST", "/ipc/" + std::move(command),
                           {{"Content-Type", "application/json"}, {"X-Parvel-Bridge", "1"}});
        out.body = bytes(json);
        return out;
    }

    // Serves `request`; the answer, when one came at once.
    std::optional<PageResponse> serve(PageRequest request) {
        auto before = answers.size();
        bridge_.serve(std::move(request),
                      [this](PageResponse answer) { answers.push_back(std::move(answer)); });
        if (answers.size() == before) {
            return std::nullopt;
        }
        EXPECT_EQ(answers.size(), before + 1);
        return answers.back();
    }

    // Sends raw bytes on a channel and answers the message number the page was told to fetch.
    std::optional<std::uint64_t> send_raw(std::uint32_t channel, std::string_view body) {
        auto before = scripts.size();
        bridge_.send_channel(channel, bytes(body));
        drain();
        if (scripts.size() != before + 1) {
            return std::nullopt;
        }
        const std::string& script = scripts.back();
        std::string head = raw_channel_script(channel, 0);
        head.resize(head.size() - 2); // the script up to the message number
        if (!script.starts_with(head)) {
            ADD_FAILURE() << script;
            return std::nullopt;
        }
        auto number = std::stoull(script.substr(head.size()));
        EXPECT_EQ(script, raw_channel_script(channel, number));
        return number;
    }

    struct Call {
        bridge::Caller caller;
        std::string command;
        bridge::Payload payload;
        bridge::Responder responder;
    };
    std::vector<std::string> scripts;
    std::vector<Call> calls;
    std::vector<PageResponse> answers;

private:
    std::string origin_;
    std::string page_origin_;
    std::mutex mutex_;
    std::deque<std::move_only_function<void()>> queue_;
    PageBridge bridge_;
};

Headers with_nosniff(Headers headers) {
    headers.insert(headers.begin(), {"X-Content-Type-Options", "nosniff"});
    return headers;
}

// The headers of an answer of the test page's origin: the policy goes with every one.
Headers answer_headers(Headers headers = {}) {
    headers = with_nosniff(std::move(headers));
    headers.emplace_back("Content-Security-Policy", "default-src 'self'");
    return headers;
}

// Any answer can become a document of the origin (a frame at "/x"), so every status carries the
// policy; a HEAD answer has the GET answer's head and no body.
TEST(PageBridgeServe, AnswersEachEndpointAndMethodUnderThePolicy) {
    const Asset* index = find_asset(web_assets(), "/index.html");
    ASSERT_NE(index, nullptr);
    const std::string index_html = text(inflate_asset(*index).value());
    const char* text_type = "text/plain; charset=utf-8";
    const Headers from_page = {{"X-Parvel-Bridge", "1"}};

    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* type;
        std::string body;
        Headers request_headers;
    };
    const Case cases[] = {
        {"GET", "/index.html", 200, "text/html; charset=utf-8", index_html, from_page},
        {"HEAD", "/index.html", 200, "text/html; charset=utf-8", "", from_page},
        {"GET", "/", 200, "text/html; charset=utf-8", index_html, from_page},
        // A frame's document load carries no bridge header: the files are served all the same.
        {"GET", "/index.html", 200, "text/html; charset=utf-8", index_html, {}},
        {"POST", "/index.html", 405, text_type, "method not allowed", from_page},
        {"PUT", "/missing.html", 405, text_type, "method not allowed", from_page},
        {"GET", "/missing.html", 404, text_type, "not found", from_page},
        {"GET", "/x", 404, text_type, "not found", {}},
        {"HEAD", "/x", 404, text_type, "", {}},
        {"GET", "/../index.html", 404, text_type, "not found", from_page},
        {"GET", "/ipc", 404, text_type, "not found", from_page},
        {"get", "/index.html", 405, text_type, "method not allowed", from_page},
        // Invoke calls are POSTs; raw messages are fetched.
        {"GET", "/ipc/desktop_state", 405, text_type, "method not allowed", from_page},
        {"GET", "/ipc/desktop_state", 405, text_type, "method not allowed", {}},
        {"HEAD", "/ipc/desktop_state", 405, text_type, "", from_page},
        {"POST", "/ipc-message/1", 405, text_type, "method not allowed", from_page},
        {"GET", "/ipc-message/1", 404, text_type, "not found", from_page},
        // Raw messages go to the web client's runtime only.
        {"GET", "/ipc-message/1", 403, text_type, "forbidden", {}},
        // A path of the bridge that names nothing, whatever the method.
        {"POST", "/ipc/", 400, text_type, "bad request", from_page},
        {"POST", "/ipc/%zz", 400, text_type, "bad request", from_page},
        {"GET", "/ipc-message/x", 400, text_type, "bad request", {}},
        {"DELETE", "/ipc-message/", 400, text_type, "bad request", from_page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Page page;
        auto answer = page.serve(page.request(c.method, c.path, c.request_headers));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->content_type, c.type);
        EXPECT_EQ(text(answer->body), c.body);
        EXPECT_EQ(answer->headers, answer_headers());
        EXPECT_TRUE(page.calls.empty());
    }
}

TEST(PageBridgeServe, SendsThePolicySetLastOrRefusesEverythingWithoutOne) {
    Page page;
    page.bridge().set_content_security_policy("script-src 'sha256-x'");
    for (const char* path : {"/index.html", "/x"}) {
        auto answer = page.serve(page.request("GET", path));
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->headers,
                  with_nosniff({{"Content-Security-Policy", "script-src 'sha256-x'"}}))
            << path;
    }
    page.bridge().set_content_security_policy("");
    auto bare = page.serve(page.request("GET", "/x"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->headers,
              with_nosniff({{"Content-Security-Policy", std::string(refusal_policy)}}));
    // What the engine's code answers by itself is refused the same way.
    auto own = refusal_response(500, "the request was not answered");
    EXPECT_EQ(own.status, 500);
    EXPECT_EQ(text(own.body), "the request was not answered");
    EXPECT_EQ(own.headers,
              with_nosniff({{"Content-Security-Policy", std::string(refusal_policy)}}));
}

// Both the invoke calls and the raw messages are fenced the same way, for either origin.
TEST(PageBridgeCaller, IsTheWebClientOnlyFromTheMainViewShowingItWithTheBridgeHeader) {
    struct Case {
        const char* label;
        std::string_view served;
        bool main_view;
        std::string view_uri;
        Headers headers;
        const char* window;
        bool local;
    };
    const std::string app_page = std::string(scheme_origin) + "/index.html";
    const std::string host_page = std::string(host_origin) + "/index.html";
    const Case cases[] = {
        {"app: own call", scheme_origin, true, app_page, {{"X-Parvel-Bridge", "1"}}, "main", true},
        {"app: names its origin, lower-case headers",
         scheme_origin,
         true,
         app_page,
         {{"origin", "app://localhost"}, {"x-parvel-bridge", "1"}},
         "main",
         true},
        {"app: foreign origin",
         scheme_origin,
         true,
         app_page,
         {{"Origin", "https://evil.example"}, {"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"app: the other origin",
         scheme_origin,
         true,
         app_page,
         {{"Origin", "https://app.localhost"}, {"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"app: opaque origin",
         scheme_origin,
         true,
         app_page,
         {{"ORIGIN", "null"}, {"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"app: no bridge header", scheme_origin, true, app_page, {}, "main", false},
        {"app: the header twice",
         scheme_origin,
         true,
         app_page,
         {{"X-Parvel-Bridge", "1"}, {"x-parvel-bridge", "1"}},
         "main",
         false},
        {"app: own origin and a foreign one",
         scheme_origin,
         true,
         app_page,
         {{"Origin", "app://localhost"},
          {"Origin", "https://evil.example"},
          {"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"app: another view", scheme_origin, false, app_page, {{"X-Parvel-Bridge", "1"}}, "", true},
        {"app: view on another page",
         scheme_origin,
         true,
         "https://evil.example/",
         {{"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"app: view on the https host",
         scheme_origin,
         true,
         host_page,
         {{"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"host: own call", host_origin, true, host_page, {{"X-Parvel-Bridge", "1"}}, "main", true},
        {"host: names its origin",
         host_origin,
         true,
         host_page,
         {{"ORIGIN", "https://app.localhost"}, {"X-PARVEL-BRIDGE", "1"}},
         "main",
         true},
        {"host: foreign origin",
         host_origin,
         true,
         host_page,
         {{"Origin", "https://app.localhost.evil.com"}, {"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"host: another port",
         host_origin,
         true,
         host_page,
         {{"Origin", "https://app.localhost:444"}, {"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"host: plain http",
         host_origin,
         true,
         host_page,
         {{"Origin", "http://app.localhost"}, {"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"host: no bridge header",
         host_origin,
         true,
         host_page,
         {{"Origin", "https://app.localhost"}},
         "main",
         false},
        {"host: another view", host_origin, false, host_page, {{"X-Parvel-Bridge", "1"}}, "", true},
        {"host: view on another page",
         host_origin,
         true,
         "https://app.localhost.evil.com/",
         {{"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"host: view on the app scheme",
         host_origin,
         true,
         app_page,
         {{"X-Parvel-Bridge", "1"}},
         "main",
         false},
    };
    for (const auto& c : cases) {
        Page page(c.served);
        auto call = page.request("POST", "/ipc/desktop_state", c.headers);
        call.main_view = c.main_view;
        call.view_uri = c.view_uri;
        EXPECT_FALSE(page.serve(std::move(call))) << c.label;
        ASSERT_EQ(page.calls.size(), 1u) << c.label;
        EXPECT_EQ(page.calls[0].caller.window, c.window) << c.label;
        EXPECT_EQ(page.calls[0].caller.local, c.local) << c.label;

        // A batch is fenced as one call: each of its calls gets the request's caller.
        Headers batch_headers = c.headers;
        batch_headers.emplace_back("Content-Type", "application/json");
        auto batch = page.request("POST", "/ipc-batch", batch_headers);
        batch.body = bytes(R"([["desktop_state",{}],["socket_send",{"id":1,"text":"x"}]])");
        batch.main_view = c.main_view;
        batch.view_uri = c.view_uri;
        EXPECT_FALSE(page.serve(std::move(batch))) << c.label;
        ASSERT_EQ(page.calls.size(), 3u) << c.label;
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(page.calls[i].caller.window, c.window) << c.label;
            EXPECT_EQ(page.calls[i].caller.local, c.local) << c.label;
        }

        // Raw messages go only to the web client's own runtime in the main window.
        auto n = page.send_raw(1, "secret");
        ASSERT_TRUE(n) << c.label;
        auto fetch = page.request("GET", "/ipc-message/" + std::to_string(*n), c.headers);
        fetch.main_view = c.main_view;
        fetch.view_uri = c.view_uri;
        auto answer = page.serve(std::move(fetch));
        ASSERT_TRUE(answer) << c.label;
        bool allowed = std::string_view(c.window) == "main" && c.local;
        EXPECT_EQ(answer->status, allowed ? 200 : 403) << c.label;
        EXPECT_EQ(text(answer->body), allowed ? "secret" : "forbidden") << c.label;
    }
}

// A development run's page comes from a dev server and calls the app scheme across origins:
// that origin alone is then the web client's. The same fence, with the dev origin as the own.
TEST(PageBridgeCaller, IsOnlyTheDevServersPageWhenTheWebClientComesFromOne) {
    struct Case {
        const char* label;
        bool main_view;
        std::string view_uri;
        Headers headers;
        const char* window;
        bool local;
    };
    constexpr std::string_view dev = "http://127.0.0.1:5173";
    const std::string dev_page = std::string(dev) + "/index.html";
    const std::string app_page = std::string(scheme_origin) + "/index.html";
    const Headers mark = {{"X-Parvel-Bridge", "1"}};
    auto from = [&](std::string_view origin) {
        return Headers{{"Origin", std::string(origin)}, {"X-Parvel-Bridge", "1"}};
    };
    const Case cases[] = {
        {"the dev page's call", true, dev_page, from(dev), "main", true},
        {"lower-case names",
         true,
         dev_page,
         {{"origin", std::string(dev)}, {"x-parvel-bridge", "1"}},
         "main",
         true},
        // No Origin on a call to the app scheme: a frame of the app scheme in the dev page.
        {"no Origin", true, dev_page, mark, "main", false},
        {"the app origin", true, dev_page, from(scheme_origin), "main", false},
        {"the app origin's page", true, app_page, from(scheme_origin), "main", false},
        {"the app origin's page, no Origin", true, app_page, mark, "main", false},
        {"another port", true, dev_page, from("http://127.0.0.1:5174"), "main", false},
        {"https for http", true, dev_page, from("https://127.0.0.1:5173"), "main", false},
        {"localhost for 127.0.0.1", true, dev_page, from("http://localhost:5173"), "main", false},
        {"opaque origin", true, dev_page, from("null"), "main", false},
        {"no bridge header", true, dev_page, {{"Origin", std::string(dev)}}, "main", false},
        {"the dev origin and another",
         true,
         dev_page,
         {{"Origin", std::string(dev)}, {"Origin", "http://127.0.0.1:9"}, {"X-Parvel-Bridge", "1"}},
         "main",
         false},
        {"view on another page", true, "http://127.0.0.1:5174/", from(dev), "main", false},
        {"view with credentials", true, "http://u:p@127.0.0.1:5173/", from(dev), "main", false},
        {"another view", false, dev_page, from(dev), "", true},
    };
    for (const auto& c : cases) {
        Page page(scheme_origin, dev);
        auto call = page.request("POST", "/ipc/desktop_state", c.headers);
        call.main_view = c.main_view;
        call.view_uri = c.view_uri;
        EXPECT_FALSE(page.serve(std::move(call))) << c.label;
        ASSERT_EQ(page.calls.size(), 1u) << c.label;
        EXPECT_EQ(page.calls[0].caller.window, c.window) << c.label;
        EXPECT_EQ(page.calls[0].caller.local, c.local) << c.label;

        Headers batch_headers = c.headers;
        batch_headers.emplace_back("Content-Type", "application/json");
        auto batch = page.request("POST", "/ipc-batch", batch_headers);
        batch.body = bytes(R"([["desktop_state",{}]])");
        batch.main_view = c.main_view;
        batch.view_uri = c.view_uri;
        EXPECT_FALSE(page.serve(std::move(batch))) << c.label;
        ASSERT_EQ(page.calls.size(), 2u) << c.label;
        EXPECT_EQ(page.calls[1].caller.local, c.local) << c.label;

        auto n = page.send_raw(1, "secret");
        ASSERT_TRUE(n) << c.label;
        auto fetch = page.request("GET", "/ipc-message/" + std::to_string(*n), c.headers);
        fetch.main_view = c.main_view;
        fetch.view_uri = c.view_uri;
        auto answer = page.serve(std::move(fetch));
        ASSERT_TRUE(answer) << c.label;
        EXPECT_EQ(answer->status, std::string_view(c.window) == "main" && c.local ? 200 : 403)
            << c.label;
    }
}

// The engine asks before a cross-origin call with the bridge header (OPTIONS), and shows the
// page an answer only when it names the page's origin: exactly the dev origin, never "*", and
// only on the invoke endpoints.
TEST(PageBridgeCors, AllowsTheDevOriginAloneOnTheInvokeEndpoints) {
    constexpr std::string_view dev = "https://localhost:5173";
    const Headers allowed = {{"Access-Control-Allow-Origin", std::string(dev)},
                             {"Access-Control-Expose-Headers", "X-Parvel-Reply"},
                             {"Vary", "Origin"}};
    auto has_cors = [](const PageResponse& answer) {
        return std::ranges::any_of(answer.headers, [](const auto& header) {
            return header.first.starts_with("Access-Control-");
        });
    };
    auto preflight = [](const Page& page, std::string path, std::string_view origin) {
        return page.request(
            "OPTIONS", std::move(path),
            {{"Origin", std::string(origin)},
             {"Access-Control-Request-Method", "POST"},
             {"Access-Control-Request-Headers", "content-type,x-id,x-parvel-bridge"}});
    };

    Page page(scheme_origin, dev);
    for (const char* path : {"/ipc/http_write", "/ipc-batch", "/ipc-message/1"}) {
        auto answer = page.serve(preflight(page, path, dev));
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 204) << path;
        Headers expected = allowed;
        expected.emplace_back("Access-Control-Allow-Methods", "GET, POST");
        expected.emplace_back("Access-Control-Allow-Headers", "content-type,x-id,x-parvel-bridge");
        expected.emplace_back("Access-Control-Max-Age", "600");
        EXPECT_EQ(answer->headers, answer_headers(expected)) << path;
        EXPECT_TRUE(answer->body.empty()) << path;

        for (std::string_view other : {"http://localhost:5173", "null", "app://localhost"}) {
            auto refused = page.serve(preflight(page, path, other));
            ASSERT_TRUE(refused) << path << " " << other;
            EXPECT_EQ(refused->status, 403) << path << " " << other;
            EXPECT_FALSE(has_cors(*refused)) << path << " " << other;
        }
    }
    EXPECT_TRUE(page.calls.empty()); // a preflight runs nothing

    // The call itself: its answer carries the headers, whatever it answers.
    auto call = page.request("POST", "/ipc/desktop_state",
                             {{"Origin", std::string(dev)},
                              {"Content-Type", "application/json"},
                              {"X-Parvel-Bridge", "1"}});
    call.body = bytes("{}");
    EXPECT_FALSE(page.serve(std::move(call)));
    ASSERT_EQ(page.calls.size(), 1u);
    EXPECT_TRUE(page.calls[0].caller.local);
    auto before = page.answers.size();
    page.calls[0].responder(Json{{"visible", true}});
    ASSERT_EQ(page.answers.size(), before + 1);
    Headers reply = {{"X-Parvel-Reply", "json"}, {"Cache-Control", "no-store"}};
    reply.insert(reply.end(), allowed.begin(), allowed.end());
    EXPECT_EQ(page.answers.back().headers, answer_headers(reply));

    // Another origin's call gets no permission to read what it is answered.
    auto foreign = page.request("POST", "/ipc/desktop_state",
                                {{"Origin", "http://127.0.0.1:9"}, {"X-Parvel-Bridge", "1"}});
    EXPECT_FALSE(page.serve(std::move(foreign)));
    ASSERT_EQ(page.calls.size(), 2u);
    EXPECT_FALSE(page.calls[1].caller.local);
    page.calls[1].responder(std::unexpected(std::string("refused")));
    ASSERT_EQ(page.answers.size(), before + 2);
    EXPECT_FALSE(has_cors(page.answers.back()));

    // The files of the app scheme are no answers of the transport.
    auto asset = page.serve(page.request("GET", "/index.html", {{"Origin", std::string(dev)}}));
    ASSERT_TRUE(asset);
    EXPECT_FALSE(has_cors(*asset));

    // Without a dev server nothing is allowed across origins, and OPTIONS is no method of the
    // transport.
    Page own;
    auto plain = own.serve(preflight(own, "/ipc/desktop_state", scheme_origin));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 405);
    EXPECT_FALSE(has_cors(*plain));
}

TEST(PageBridgeInvoke, PassesJsonOrRawBodiesWithTheirHeaders) {
    struct Case {
        const char* label;
        Headers headers;
        std::string body;
        bool json;
    };
    const Case cases[] = {
        {"json",
         {{"Content-Type", "application/json"}, {"X-Parvel-Bridge", "1"}},
         R"({"a":1,"a":2})",
         true},
        {"json, lower-case name and a charset",
         {{"content-type", "application/json; charset=utf-8"}, {"x-parvel-bridge", "1"}},
         R"([1])",
         true},
        {"raw",
         {{"Content-Type", "application/octet-stream"}, {"X-Id", "7"}, {"X-Parvel-Bridge", "1"}},
         std::string("\0\xff{", 3),
         false},
        {"raw JSON text of another type",
         {{"Content-Type", "text/json"}, {"x-id", "8"}},
         R"({"a":1})",
         false},
        {"no type", {{"X-Parvel-Bridge", "1"}}, "", false},
    };
    for (const auto& c : cases) {
        Page page;
        auto call = page.request("POST", "/ipc/plugin%3Aevent%7Clisten", c.headers);
        call.body = bytes(c.body);
        EXPECT_FALSE(page.serve(std::move(call))) << c.label;
        ASSERT_EQ(page.calls.size(), 1u) << c.label;
        const auto& got = page.calls[0];
        EXPECT_EQ(got.command, "plugin:event|listen") << c.label;
        EXPECT_EQ(got.payload.headers, c.headers) << c.label;
        if (c.json) {
            const auto* args = std::get_if<TrackedJson>(&got.payload.body);
            ASSERT_NE(args, nullptr) << c.label;
            auto expected = parse_tracked(c.body).value();
            EXPECT_EQ(args->value, expected.value) << c.label;
            EXPECT_EQ(args->repeated.pointers(), expected.repeated.pointers()) << c.label;
        } else {
            const auto* raw = std::get_if<Bytes>(&got.payload.body);
            ASSERT_NE(raw, nullptr) << c.label;
            EXPECT_EQ(*raw, bytes(c.body)) << c.label;
        }
    }
}

TEST(PageBridgeInvoke, AnswersBadJsonAndAMissingHandlerAsErrors) {
    Page page;
    auto answer = page.serve(page.call("save_file", "{\"a\":"));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(page.calls.empty());
    auto why = parse_tracked("{\"a\":").error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->content_type, "application/json");
    EXPECT_EQ(text(answer->body),
              Json("the arguments of \"save_file\" are not JSON: " + why).dump());
    EXPECT_EQ(answer->headers,
              answer_headers({{"X-Parvel-Reply", "error"}, {"Cache-Control", "no-store"}}));

    // A NUL does not end the body's JSON: what follows it is not white space.
    using namespace std::string_literals;
    auto trailing = page.serve(page.call("set_do_not_disturb", "{\"on\":true}\0 not JSON"s));
    ASSERT_TRUE(trailing);
    EXPECT_TRUE(page.calls.empty());
    EXPECT_EQ(text(trailing->body),
              Json("the arguments of \"set_do_not_disturb\" are not JSON: unexpected NUL byte at "
                   "offset 11")
                  .dump());

    PageBridge bare({.origin = std::string(scheme_origin),
                     .run_script = [](std::string) {},
                     .post = [](std::move_only_function<void()> task) { task(); }});
    std::vector<PageResponse> answers;
    bare.serve(page.call("desktop_state", "{}"),
               [&](PageResponse a) { answers.push_back(std::move(a)); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(text(answers[0].body), "\"no command handler\"");
}

TEST(PageBridgeInvoke, RefusesABodyTheEngineFoundTooLargeWithoutCallingTheCommand) {
    Page page;
    auto request =
        page.request("POST", "/ipc/save_write", {{"X-Parvel-Bridge", "1"}, {"x-id", "0"}});
    request.body_too_large = true;
    auto answer = page.serve(std::move(request));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(page.calls.empty());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(text(answer->body),
              Json("the body of \"save_write\" is larger than 16777216 bytes").dump());
    EXPECT_EQ(answer->headers,
              answer_headers({{"X-Parvel-Reply", "error"}, {"Cache-Control", "no-store"}}));
}

TEST(PageBridgeInvoke, TellsTheReplyKindInAHeader) {
    struct Case {
        const char* label;
        bridge::Result result;
        const char* type;
        std::string body;
        const char* kind;
    };
    const Case cases[] = {
        {"json", Json{{"ok", true}, {"text", "é"}}, "application/json",
         "{\"ok\":true,\"text\":\"é\"}", "json"},
        {"null", Json(nullptr), "application/json", "null", "json"},
        {"bytes", Bytes{0, 1, 255}, "application/octet-stream", std::string("\0\1\xff", 3),
         "bytes"},
        {"no bytes", Bytes{}, "application/octet-stream", "", "bytes"},
        {"error", std::unexpected(std::string("no \"such\" file")), "application/json",
         R"("no \"such\" file")", "error"},
        // Invalid UTF-8 in a text still makes valid JSON.
        {"bad text", std::unexpected(std::string("bad \xff")), "application/json",
         "\"bad \xef\xbf\xbd\"", "error"},
    };
    for (const auto& c : cases) {
        Page page;
        EXPECT_FALSE(page.serve(page.call("x", "{}"))) << c.label;
        ASSERT_EQ(page.calls.size(), 1u) << c.label;
        page.calls[0].responder(c.result);
        ASSERT_EQ(page.answers.size(), 1u) << c.label;
        EXPECT_EQ(page.queued(), 0u) << c.label << ": answered on the main thread at once";
        const auto& answer = page.answers[0];
        EXPECT_EQ(answer.status, 200) << c.label;
        EXPECT_EQ(answer.content_type, c.type) << c.label;
        EXPECT_EQ(text(answer.body), c.body) << c.label;
        EXPECT_EQ(answer.headers,
                  answer_headers({{"X-Parvel-Reply", c.kind}, {"Cache-Control", "no-store"}}))
            << c.label;
    }
}

TEST(PageBridgeInvoke, AnAnswerFromAnotherThreadArrivesThroughTheQueueOnce) {
    Page page;
    EXPECT_FALSE(page.serve(page.call("a", "{}")));
    EXPECT_FALSE(page.serve(page.call("b", "{}")));
    ASSERT_EQ(page.calls.size(), 2u);

    std::thread worker([&] {
        page.calls[1].responder(Json("second"));
        page.calls[0].responder(Json("first"));
        page.calls[0].responder(Json("again")); // a broken command answering twice
    });
    worker.join();
    EXPECT_TRUE(page.answers.empty()) << "the engine takes answers on the main thread only";
    EXPECT_EQ(page.queued(), 2u);
    page.drain();
    ASSERT_EQ(page.answers.size(), 2u);
    EXPECT_EQ(text(page.answers[0].body), "\"second\"");
    EXPECT_EQ(text(page.answers[1].body), "\"first\"");
}

PageRequest batch_request(const Page& page, std::string_view body) {
    auto out = page.request("POST", "/ipc-batch",
                            {{"Content-Type", "application/json"}, {"X-Parvel-Bridge", "1"}});
    out.body = bytes(body);
    return out;
}

// Several calls in one request reach the handler one by one in the order given, each as its own
// invoke would; the one answer waits for all of them, whatever order and thread they answer on.
TEST(PageBridgeBatch, RunsCallsInOrderAndAnswersThemAllInOneReply) {
    Page page;
    auto body = R"([["socket_send",{"id":7,"text":"one","a":1,"a":2}],)"
                R"(["socket_send",{"id":7,"text":"two"}],["slow",[]],["fails",{}],["raw",{}]])";
    EXPECT_FALSE(page.serve(batch_request(page, body)));
    ASSERT_EQ(page.calls.size(), 5u);
    const char* names[] = {"socket_send", "socket_send", "slow", "fails", "raw"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(page.calls[i].command, names[i]);
        EXPECT_EQ(page.calls[i].caller.window, "main");
        EXPECT_TRUE(page.calls[i].caller.local);
        EXPECT_EQ(page.calls[i].payload.headers,
                  (Headers{{"Content-Type", "application/json"}, {"X-Parvel-Bridge", "1"}}));
    }
    const auto* first = std::get_if<TrackedJson>(&page.calls[0].payload.body);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, (Json{{"id", 7}, {"text", "one"}, {"a", 2}}));
    EXPECT_TRUE(first->repeats_within("")) << "a repeated member is still seen by the table";
    const auto* second = std::get_if<TrackedJson>(&page.calls[1].payload.body);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->value, (Json{{"id", 7}, {"text", "two"}}));
    EXPECT_FALSE(second->repeats_within(""));

    page.calls[0].responder(Json(nullptr));
    page.calls[4].responder(bytes("\x01"));
    page.calls[3].responder(std::unexpected(std::string("no such socket")));
    page.calls[1].responder(Json(nullptr));
    EXPECT_TRUE(page.answers.empty()) << "answered before the slow call";
    page.calls[1].responder(Json("again")); // a broken command answering twice
    std::thread worker([&] { page.calls[2].responder(Json("late")); });
    worker.join();
    EXPECT_TRUE(page.answers.empty()) << "the engine takes answers on the main thread only";
    page.drain();
    ASSERT_EQ(page.answers.size(), 1u);
    const auto& answer = page.answers[0];
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers,
              answer_headers({{"X-Parvel-Reply", "json"}, {"Cache-Control", "no-store"}}));
    EXPECT_EQ(Json::parse(text(answer.body)),
              Json::parse(R"([{"ok":null},{"ok":null},{"ok":"late"},{"err":"no such socket"},)"
                          R"({"raw":"AQ=="}])"));
}

// An entry marked "after" starts once the entry before it has answered, however it answered; the
// entries behind it wait with it, so calls still start in the order given.
TEST(PageBridgeBatch, AnEntryMarkedAfterStartsOnceTheOneBeforeItHasAnswered) {
    Page page;
    page.calls.reserve(8); // a responder starts the next call while it runs: no reallocation
    auto body = R"([["request",{"id":1}],["read",{"id":1},"after"],["other",{}],)"
                R"(["second_read",{"id":1},"after"]])";
    EXPECT_FALSE(page.serve(batch_request(page, body)));
    ASSERT_EQ(page.calls.size(), 1u) << "the read waits for the request's answer";

    // The request answers from a worker: the read starts when that answer reaches the main
    // thread, and the call behind it starts with it.
    std::thread worker([&] { page.calls[0].responder(std::unexpected(std::string("refused"))); });
    worker.join();
    EXPECT_EQ(page.calls.size(), 1u) << "nothing starts off the main thread";
    page.drain();
    ASSERT_EQ(page.calls.size(), 3u);
    EXPECT_EQ(page.calls[1].command, "read");
    EXPECT_EQ(page.calls[2].command, "other");
    const auto* args = std::get_if<TrackedJson>(&page.calls[1].payload.body);
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->value, (Json{{"id", 1}}));
    EXPECT_EQ(page.calls[1].caller.window, "main");
    EXPECT_TRUE(page.calls[1].caller.local) << "behind the same fence as the first call";

    // The last entry waits for "other" alone, not for the read before it.
    page.calls[2].responder(Json("other done"));
    ASSERT_EQ(page.calls.size(), 4u);
    EXPECT_EQ(page.calls[3].command, "second_read");
    page.calls[3].responder(bytes(""));
    EXPECT_TRUE(page.answers.empty()) << "the first read has not answered";
    page.calls[1].responder(bytes("ab\x01"));
    ASSERT_EQ(page.answers.size(), 1u);
    EXPECT_EQ(Json::parse(text(page.answers[0].body)),
              Json::parse(R"([{"err":"refused"},{"raw":"YWIB"},{"ok":"other done"},{"raw":""}])"));
}

// An entry marked "ready" starts as one marked "after" does, but takes only an answer there at
// once: where its command says it would have to wait, the entry answers {"later": true} and a
// late answer of the same call changes nothing. Other entries are ordinary calls.
TEST(PageBridgeBatch, AnEntryMarkedReadyTakesOnlyTheAnswerThereAtOnce) {
    Page page;
    page.calls.reserve(8); // a responder starts the next call while it runs: no reallocation
    auto body = R"([["request",{"id":1}],["read",{"id":1},"ready"],["other",{}],)"
                R"(["read",{"id":1},"ready"],["read",{"id":1},"after"]])";
    EXPECT_FALSE(page.serve(batch_request(page, body)));
    ASSERT_EQ(page.calls.size(), 1u) << "the read waits for the request's answer";
    EXPECT_FALSE(page.calls[0].payload.not_yet) << "an ordinary call";

    std::thread worker([&] { page.calls[0].responder(Json{{"status", 200}}); });
    worker.join();
    page.drain();
    ASSERT_EQ(page.calls.size(), 3u);
    EXPECT_EQ(page.calls[1].command, "read");
    EXPECT_EQ(page.calls[1].caller.window, "main");
    EXPECT_TRUE(page.calls[1].caller.local) << "behind the same fence as the first call";
    ASSERT_TRUE(page.calls[1].payload.not_yet) << "the read may say it would wait";
    EXPECT_EQ(page.calls[2].command, "other");
    EXPECT_FALSE(page.calls[2].payload.not_yet);

    page.calls[1].payload.not_yet();
    page.calls[1].responder(bytes("late")); // a command answering after its "not yet"
    page.calls[2].responder(Json("other done"));
    ASSERT_EQ(page.calls.size(), 4u) << "the second read starts once \"other\" has answered";
    ASSERT_TRUE(page.calls[3].payload.not_yet);
    page.calls[3].responder(bytes("ab")); // there at once
    ASSERT_EQ(page.calls.size(), 5u);
    EXPECT_FALSE(page.calls[4].payload.not_yet) << "\"after\" waits for its answer as before";
    EXPECT_TRUE(page.answers.empty());
    page.calls[4].responder(std::unexpected(std::string("aborted")));
    ASSERT_EQ(page.answers.size(), 1u);
    EXPECT_EQ(page.queued(), 0u);
    EXPECT_EQ(Json::parse(text(page.answers[0].body)),
              Json::parse(R"([{"ok":{"status":200}},{"later":true},{"ok":"other done"},)"
                          R"({"raw":"YWIB"},{"err":"aborted"}])"));
}

// A "ready" entry whose command says "not yet" within the call lets the batch go on in the same
// turn, and a batch of such entries alone answers at once.
TEST(PageBridgeBatch, ReadyEntriesThatWouldWaitAnswerTheBatchAtOnce) {
    Page page;
    page.bridge().set_invoke([&](bridge::Caller, std::string command, bridge::Payload payload,
                                 bridge::Responder responder) {
        page.calls.push_back({{}, command, {}, nullptr});
        if (payload.not_yet && command == "read") {
            payload.not_yet();
            return;
        }
        responder(Json(command));
    });
    auto answer = page.serve(batch_request(
        page, R"([["read",{},"ready"],["request",{}],["read",{},"ready"],["x",{},"ready"]])"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(Json::parse(text(answer->body)),
              Json::parse(R"([{"later":true},{"ok":"request"},{"later":true},{"ok":"x"}])"));
    EXPECT_EQ(page.calls.size(), 4u);
}

// A call that answers at once (a sync command) lets the entry after it start in the same turn.
TEST(PageBridgeBatch, AnEntryAfterACallThatAnsweredAtOnceStartsAtOnce) {
    Page page;
    page.bridge().set_invoke(
        [&](bridge::Caller, std::string command, bridge::Payload, bridge::Responder responder) {
            page.calls.push_back({{}, command, {}, nullptr});
            responder(Json(command));
        });
    auto answer =
        page.serve(batch_request(page, R"([["a",{}],["b",{},"after"],["c",{},"after"]])"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(Json::parse(text(answer->body)),
              Json::parse(R"([{"ok":"a"},{"ok":"b"},{"ok":"c"}])"));
    EXPECT_EQ(page.calls.size(), 3u);
}

TEST(PageBridgeBatch, RefusesWhatIsNotABatchAndAnswersBadEntriesInPlace) {
    struct Case {
        const char* label;
        std::string method;
        Headers headers;
        std::string body;
        int status;
        std::string reply; // the X-Parvel-Reply kind, or "" for none
        std::string answer;
        std::vector<std::string> commands; // what reached the handler
    };
    const Headers json = {{"Content-Type", "application/json"}, {"X-Parvel-Bridge", "1"}};
    const Case cases[] = {
        {"GET", "GET", json, "[]", 405, "", "method not allowed", {}},
        {"empty", "POST", json, "[]", 200, "json", "[]", {}},
        {"not an array",
         "POST",
         json,
         R"({"a":1})",
         200,
         "error",
         Json("the batch is not a JSON array: ").dump(),
         {}},
        {"not JSON",
         "POST",
         {{"X-Parvel-Bridge", "1"}},
         "[]",
         200,
         "error",
         Json("the batch is not a JSON array: a batch is JSON").dump(),
         {}},
        {"bad entries among good ones",
         "POST",
         json,
         R"([["a",{}],"b",["",{}],["c"],[1,{}],["d",{},3],["e",[]]])",
         200,
         "json",
         Json::parse(R"([{"ok":"a"},{"err":"batch entry 1 is not [command, arguments]"},)"
                     R"({"err":"batch entry 2 is not [command, arguments]"},)"
                     R"({"err":"batch entry 3 is not [command, arguments]"},)"
                     R"({"err":"batch entry 4 is not [command, arguments]"},)"
                     R"({"err":"batch entry 5 is not [command, arguments]"},{"ok":"e"}])")
             .dump(),
         {"a", "e"}},
    };
    for (const auto& c : cases) {
        Page page;
        auto request = page.request(c.method, "/ipc-batch", c.headers);
        request.body = bytes(c.body);
        auto before = page.serve(std::move(request));
        std::vector<std::string> commands;
        for (auto& call : page.calls) {
            commands.push_back(call.command);
            call.responder(Json(call.command));
        }
        EXPECT_EQ(commands, c.commands) << c.label;
        ASSERT_EQ(page.answers.size(), 1u) << c.label;
        EXPECT_EQ(before.has_value(), c.commands.empty()) << c.label;
        const auto& answer = page.answers[0];
        EXPECT_EQ(answer.status, c.status) << c.label;
        EXPECT_EQ(header_value(answer.headers, "X-Parvel-Reply").value_or(""), c.reply) << c.label;
        EXPECT_EQ(text(answer.body), c.answer) << c.label;
    }
}

// The key the bridge gave its runtime, read back from the script the engine injects.
std::string key_of(PageBridge& bridge) {
    const std::string script = bridge.runtime_script();
    const std::string_view mark = "const __parvelMessageKey = \"";
    auto at = script.find(mark);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) {
        return {};
    }
    at += mark.size();
    return script.substr(at, script.find('"', at) - at);
}

// What the engine's message channels hand over, from the main view showing the page.
PageMessage message(Page& page, const Json& body) {
    return {.main_view = true, .view_uri = page.page_uri(), .text = body.dump()};
}

// The channels exist in every frame of the view and the engine names none, so only the key
// tells the web client's own document from a frame of another origin.
TEST(PageBridgeMessage, IsTheWebClientOnlyFromTheMainViewShowingItWithTheKey) {
    struct Case {
        const char* label;
        bool main_view;
        bool local_page;
        std::optional<Json> key; // nothing: the right key
        const char* window;
        bool local;
    };
    const Case cases[] = {
        {"own call", true, true, std::nullopt, "main", true},
        {"no key", true, true, Json(), "main", false},
        {"wrong key", true, true, Json("00000000000000000000000000000000"), "main", false},
        {"empty key", true, true, Json(""), "main", false},
        {"key as a number", true, true, Json(12), "main", false},
        {"view on another page", true, false, std::nullopt, "main", false},
        {"another view", false, true, std::nullopt, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Page page;
        Json body = {{"call", Json::array({"desktop_state", Json::object()})}};
        if (!c.key) {
            body["key"] = key_of(page.bridge());
        } else if (!c.key->is_null()) {
            body["key"] = *c.key;
        }
        auto sent = message(page, body);
        if (!c.local_page) {
            sent.view_uri = "https://evil.example/";
        }
        sent.main_view = c.main_view;
        page.bridge().serve_message(std::move(sent), [](std::string) {});
        ASSERT_EQ(page.calls.size(), 1u);
        EXPECT_EQ(page.calls[0].command, "desktop_state");
        EXPECT_EQ(page.calls[0].caller.window, c.window);
        EXPECT_EQ(page.calls[0].caller.local, c.local);
    }
    // One bridge as the view goes from page to page: each message is judged by the page shown
    // when it came.
    Page page;
    const std::pair<std::string, bool> shown[] = {{page.page_uri(), true},
                                                  {"https://evil.example/", false},
                                                  {"https://evil.example/", false},
                                                  {page.page_uri(), true},
                                                  {"", false}};
    for (const auto& [uri, local] : shown) {
        SCOPED_TRACE(uri);
        auto sent = message(page, {{"key", key_of(page.bridge())},
                                   {"call", Json::array({"desktop_state", Json::object()})}});
        sent.view_uri = uri;
        page.bridge().serve_message(std::move(sent), [](std::string) {});
        ASSERT_FALSE(page.calls.empty());
        EXPECT_EQ(page.calls.back().caller.local, local);
    }
}

// One answer per call, on the main thread, in the shape the runtime reads; bytes (which the
// channel cannot carry raw) as Base64.
TEST(PageBridgeMessage, AnswersACallOnceOnTheMainThread) {
    struct Case {
        const char* label;
        bridge::Result result;
        bool from_worker;
        Json answer;
    };
    const Case cases[] = {
        {"json", Json{{"a", 1}}, false, {{"ok", {{"a", 1}}}}},
        {"null", Json(nullptr), true, {{"ok", nullptr}}},
        {"error",
         std::unexpected(std::string("no such socket")),
         false,
         {{"err", "no such socket"}}},
        {"bytes", bytes(std::string_view("\x00\xff\x01", 3)), true, {{"bytes", "AP8B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Page page;
        std::vector<std::string> answers;
        page.bridge().serve_message(
            message(page, {{"key", key_of(page.bridge())},
                           {"call", Json::array({"http_open", {{"id", 7}}})}}),
            [&](std::string answer) { answers.push_back(std::move(answer)); });
        ASSERT_EQ(page.calls.size(), 1u);
        const auto* args = std::get_if<TrackedJson>(&page.calls[0].payload.body);
        ASSERT_NE(args, nullptr);
        EXPECT_EQ(args->value, (Json{{"id", 7}}));
        EXPECT_TRUE(answers.empty());
        if (c.from_worker) {
            std::thread worker([&] { page.calls[0].responder(c.result); });
            worker.join();
            EXPECT_TRUE(answers.empty()) << "the engine takes answers on the main thread only";
            page.drain();
        } else {
            page.calls[0].responder(c.result);
        }
        page.calls[0].responder(Json("again")); // a broken command answering twice
        page.drain();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(Json::parse(answers[0]), c.answer);
    }
}

TEST(PageBridgeMessage, RefusesWhatIsNotACallWithoutCallingAnything) {
    const char* bodies[] = {
        "not json",
        R"([["desktop_state",{}]])",
        R"({"key":"k"})",
        R"({"key":"k","call":["desktop_state"]})",
        R"({"key":"k","call":["",{}]})",
        R"({"key":"k","call":[7,{}]})",
        R"({"key":"k","calls":[["desktop_state",{}]]})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Page page;
        std::vector<std::string> answers;
        page.bridge().serve_message({.main_view = true, .view_uri = page.page_uri(), .text = body},
                                    [&](std::string answer) { answers.push_back(answer); });
        EXPECT_TRUE(page.calls.empty());
        ASSERT_EQ(answers.size(), 1u);
        auto answer = Json::parse(answers[0]);
        EXPECT_TRUE(answer.contains("err")) << answer;
    }
}

// Posted calls want no answer: each reaches the handler as its own call would, in the order
// given, and what they answer goes nowhere, not even through the main-thread queue.
TEST(PageBridgeMessage, PostedCallsRunInOrderAndAreNotAnswered) {
    Page page;
    auto key = key_of(page.bridge());
    page.bridge().serve_message(
        {.main_view = true,
         .view_uri = page.page_uri(),
         .text = R"({"key":")" + key +
                 R"(","calls":[["socket_send",{"id":7,"text":"one","a":1,"a":2}],["bad"],)"
                 R"(["socket_send",{"id":7,"text":"two"}],["socket_close",{"id":7}]]})"},
        nullptr);
    ASSERT_EQ(page.calls.size(), 3u);
    const char* names[] = {"socket_send", "socket_send", "socket_close"};
    const char* texts[] = {"one", "two", nullptr};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.calls[i].command, names[i]);
        EXPECT_EQ(page.calls[i].caller.window, "main");
        EXPECT_TRUE(page.calls[i].caller.local);
        const auto* args = std::get_if<TrackedJson>(&page.calls[i].payload.body);
        ASSERT_NE(args, nullptr);
        if (texts[i]) {
            EXPECT_EQ(args->value.at("text"), texts[i]);
        }
    }
    const auto* first = std::get_if<TrackedJson>(&page.calls[0].payload.body);
    EXPECT_TRUE(first->repeats_within("")) << "a repeated member is still seen by the table";
    std::thread worker([&] { page.calls[1].responder(Json(nullptr)); });
    worker.join();
    page.calls[0].responder(std::unexpected(std::string("refused")));
    EXPECT_EQ(page.queued(), 0u);
    EXPECT_TRUE(page.answers.empty());
    EXPECT_TRUE(page.scripts.empty());

    // Posted by a page that has not the key: the calls go to the table as a stranger's.
    Page other;
    other.bridge().serve_message(
        message(other, {{"key", key},
                        {"calls",
                         Json::array({Json::array({"socket_send", {{"id", 7}, {"text", "x"}}})})}}),
        nullptr);
    ASSERT_EQ(other.calls.size(), 1u);
    EXPECT_FALSE(other.calls[0].caller.local) << "another bridge's key";
}

TEST(PageBridgeChannels, RawMessagesAreFetchedOnceAndDroppedOnPageLoad) {
    Page page;
    auto first = page.send_raw(4, "one");
    auto second = page.send_raw(4, "two");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);

    auto fetch = [&](std::uint64_t n) {
        return page.serve(page.request("GET", "/ipc-message/" + std::to_string(n))).value();
    };
    auto got = fetch(*second);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.content_type, "application/octet-stream");
    EXPECT_EQ(text(got.body), "two");
    EXPECT_EQ(got.headers, answer_headers());
    EXPECT_EQ(fetch(*second).status, 404) << "taken already";
    EXPECT_EQ(text(fetch(*first).body), "one");

    auto kept = page.send_raw(4, "three");
    ASSERT_TRUE(kept);
    page.bridge().page_load_started();
    EXPECT_EQ(fetch(*kept).status, 404) << "belonged to the page that went away";
    auto later = page.send_raw(4, "four");
    ASSERT_TRUE(later);
    EXPECT_NE(*later, *kept) << "numbers are not reused";
    EXPECT_EQ(text(fetch(*later).body), "four");
}

TEST(PageBridgeChannels, GoOnlyToThePageOfTheWebClientInOrder) {
    Page page(host_origin);
    page.bridge().send_channel(3, Json{{"n", 1}});
    page.bridge().send_channel(3, bytes("raw"));
    page.bridge().send_channel(9, Json("x"));
    EXPECT_TRUE(page.scripts.empty()) << "delivered through the queue";
    page.drain();
    ASSERT_EQ(page.scripts.size(), 3u);
    EXPECT_EQ(page.scripts[0], channel_script(3, Json{{"n", 1}}));
    EXPECT_EQ(page.scripts[1], raw_channel_script(3, 1));
    EXPECT_EQ(page.scripts[2], channel_script(9, Json("x")));

    // A foreign page in the main view gets nothing, and no raw message is kept for it.
    page.scripts.clear();
    page.bridge().set_page_uri("https://app.localhost.evil.com/");
    page.bridge().send_channel(3, Json(1));
    page.bridge().send_channel(3, bytes("for nobody"));
    page.bridge().emit("desktop", Json(1));
    page.drain();
    EXPECT_TRUE(page.scripts.empty());
    page.bridge().set_page_uri(page.page_uri());
    for (std::uint64_t n = 1; n <= 3; ++n) {
        auto answer = page.serve(page.request("GET", "/ipc-message/" + std::to_string(n)));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, n == 1 ? 200 : 404) << n;
    }
}

TEST(PageBridgeEvents, ListenersGetEventsInOrderUntilUnlistenedOrThePageLoads) {
    Page page;
    auto listen = [&](const char* event, std::uint32_t handler) {
        return page.bridge().listen(event, handler);
    };
    auto event = [](const char* name, std::uint32_t id, const Json& payload) {
        return Json{{"event", name}, {"id", id}, {"payload", payload}};
    };
    auto a = listen("desktop", 5);
    auto b = listen("other", 6);
    auto c = listen("desktop", 7);
    EXPECT_EQ(std::set<std::uint32_t>({a, b, c}).size(), 3u);

    page.bridge().emit("desktop", Json{{"kind", "one"}});
    page.bridge().send_channel(9, Json("between"));
    page.bridge().emit("desktop", Json{{"kind", "two"}});
    EXPECT_TRUE(page.scripts.empty());
    page.drain();
    const std::vector<std::string> expected{
        channel_script(5, event("desktop", a, {{"kind", "one"}})),
        channel_script(7, event("desktop", c, {{"kind", "one"}})),
        channel_script(9, Json("between")),
        channel_script(5, event("desktop", a, {{"kind", "two"}})),
        channel_script(7, event("desktop", c, {{"kind", "two"}})),
    };
    EXPECT_EQ(page.scripts, expected);

    page.scripts.clear();
    page.bridge().unlisten(a);
    page.bridge().emit("desktop", Json(3));
    page.bridge().emit("other", Json(4));
    page.drain();
    EXPECT_EQ(page.scripts, (std::vector<std::string>{
                                channel_script(7, event("desktop", c, Json(3))),
                                channel_script(6, event("other", b, Json(4))),
                            }));

    // An event emitted before the page goes is delivered after: to nobody.
    page.scripts.clear();
    page.bridge().emit("desktop", Json(5));
    page.bridge().page_load_started();
    page.drain();
    EXPECT_TRUE(page.scripts.empty());
    auto d = listen("desktop", 8);
    EXPECT_EQ(std::set<std::uint32_t>({a, b, c, d}).size(), 4u) << "ids are not reused";
    page.bridge().emit("desktop", Json(6));
    page.drain();
    EXPECT_EQ(page.scripts,
              std::vector<std::string>{channel_script(8, event("desktop", d, Json(6)))});
}

TEST(PageRuntimeScript, IsThePackedRuntimeTakenUpOnlyByTheClientsOrigin) {
    const Asset* packed = find_asset(web_assets(), "/parvel.js");
    ASSERT_NE(packed, nullptr);
    auto source = inflate_asset(*packed);
    ASSERT_TRUE(source);
    for (const char* origin : {"app://localhost", "https://app.localhost"}) {
        const std::string script = runtime_script(origin, "0123abcd");
        // The key is a constant of the guarded block, so only the client's document has it.
        EXPECT_TRUE(script.starts_with("if (location.origin === \"" + std::string(origin) +
                                       "\") {\nconst __parvelMessageKey = \"0123abcd\";\n"))
            << script.substr(0, 120);
        EXPECT_NE(script.find(std::string(source->begin(), source->end())), std::string::npos);
        EXPECT_TRUE(script.ends_with("\n}\n"));
    }
    // A dev server's page takes it up there instead of the app scheme.
    PageBridge dev({.origin = std::string(scheme_origin),
                    .page_origin = "http://127.0.0.1:5173",
                    .run_script = [](std::string) {},
                    .post = [](std::move_only_function<void()> task) { task(); }});
    EXPECT_TRUE(dev.runtime_script().starts_with(
        "if (location.origin === \"http://127.0.0.1:5173\") {\nconst __parvelMessageKey = "));
    EXPECT_TRUE(dev.is_local_uri("http://127.0.0.1:5173/chats"));
    EXPECT_FALSE(dev.is_local_uri("app://localhost/index.html"));
    // Its messages count as the web client's from the dev server's page, with the key.
    std::vector<bool> local;
    dev.set_invoke([&](bridge::Caller caller, std::string, bridge::Payload, bridge::Responder) {
        local.push_back(caller.local);
    });
    const Json call = {{"key", key_of(dev)},
                       {"call", Json::array({"desktop_state", Json::object()})}};
    for (const char* uri : {"http://127.0.0.1:5173/chats", "app://localhost/index.html"}) {
        dev.serve_message({.main_view = true, .view_uri = uri, .text = call.dump()},
                          [](std::string) {});
    }
    EXPECT_EQ(local, (std::vector<bool>{true, false}));
}

TEST(PageRuntimeScript, EachBridgeGivesItsRuntimeAKeyOfItsOwn) {
    std::set<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        auto key = new_message_key();
        EXPECT_EQ(key.size(), 32u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 8u);
    Page one;
    Page two;
    EXPECT_NE(one.bridge().runtime_script(), two.bridge().runtime_script());
}

} // namespace
} // namespace parvel::shell
