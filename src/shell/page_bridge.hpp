#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/reply.hpp"
#include "core/json.hpp"
#include "shell/page_request.hpp"
#include "shell/shell.hpp"

// What every shell with a web view does the same way, whatever the engine: serves the web
// client's files and the invoke transport on the asset origin, fences callers, keeps the page's
// event listeners and undelivered raw channel messages, and builds the scripts that carry events
// and channel messages into the page. The engine's code only converts requests and runs scripts.
namespace parvel::shell {

class PageBridge final : public PageChannels {
public:
    struct Options {
        // The web client's origin as the engine shows it: "app://localhost" for the app's own
        // scheme, "https://app.localhost" where the engine serves a host of https instead.
        std::string origin;
        // The origin of the page the web client runs in when that is not `origin` (a
        // development run's dev server on loopback); empty when it is `origin`. Only that
        // origin's page then reaches commands, calling `origin` across origins: the invoke
        // endpoints answer its CORS requests, and no other origin's.
        std::string page_origin;
        // Runs a script in the main web view, in the order given. Main thread.
        std::function<void(std::string script)> run_script;
        // Runs a task on the main thread, from any thread, in the order posted.
        std::function<void(std::move_only_function<void()>)> post;
    };

    explicit PageBridge(Options options);

    // Sent with every answer of the web client's origin, whatever its status.
    void set_content_security_policy(std::string policy);
    // Where invoke calls go (the application's command handler).
    void set_invoke(
        std::function<void(bridge::Caller, std::string command, bridge::Payload, bridge::Responder)>
            invoke);

    // The page's side of the bridge, for the engine to run in every document at its start.
    [[nodiscard]] std::string runtime_script() const;

    // A URI of the web client's own origin.
    [[nodiscard]] bool is_local_uri(std::string_view uri) const;

    // Answers a request of the web view to the asset origin: a file, an invoke call, a batch of
    // them or a raw channel message. `respond` is called once, on the main thread, maybe later (an
    // asynchronous command). Main thread. Answers still to come, and what `emit` and
    // `send_channel` posted, refer to the bridge: it lives as long as the shell's loop.
    void serve(PageRequest request, std::move_only_function<void(PageResponse)> respond);

    // A message the page's runtime posted on one of the engine's script-message channels
    // (`call_channel`, `post_channel`), where the engine has them:
    //   {"key": K, "call": [command, arguments]}      one call; `reply` gets its answer
    //   {"key": K, "calls": [[command, arguments]...]} calls run in the order given, unanswered
    // The answer is the text of {"ok": value}, {"err": text} or {"bytes": base64}. `reply` is
    // called once, on the main thread, maybe later; null for the second form. Main thread.
    using MessageReply = std::move_only_function<void(std::string answer)>;
    void serve_message(PageMessage message, MessageReply reply);

    // A page starts loading: its listeners and undelivered raw messages are dropped. Main thread.
    void page_load_started();
    // The URI the main web view shows now; messages go only to the web client. Main thread.
    void set_page_uri(std::string uri);

    // Any thread; delivered in order through `post`.
    void emit(std::string_view event, const Json& payload) override;
    void send_channel(std::uint32_t channel, ChannelMessage message) override;

    // The page's event listeners (Shell::listen and unlisten). Main thread.
    [[nodiscard]] std::uint32_t listen(std::string_view event, std::uint32_t channel) override;
    void unlisten(std::uint32_t id) override;

private:
    using Respond = std::move_only_function<void(PageResponse)>;

    struct Listener {
        std::uint32_t id;
        std::string event;
        std::uint32_t channel;
    };

    // A responder that hands the first answer to `answer` on the main thread: at once when it
    // comes there, else posted (asynchronous commands answer on worker threads, and the engine
    // takes answers on the main thread only); a second answer is dropped. Made on the main thread.
    [[nodiscard]] bridge::Responder answer_on_main(bridge::Responder answer);
    void serve_asset(const PageRequest& request, Respond respond) const;
    void serve_invoke(PageRequest request, std::string command, Respond respond);
    // One batch request on its way: its calls start in order and answer in any.
    struct Batch {
        TrackedJson doc;
        bridge::Caller caller;
        bridge::Headers headers;
        Json results;
        std::vector<bool> answered;
        std::size_t left = 0;
        Respond respond;
        std::size_t next = 0; // the first entry not started
        bool waiting = false; // entry `next` waits for the answer of the one before it
    };
    void serve_batch(PageRequest request, Respond respond);
    void advance_batch(const std::shared_ptr<Batch>& batch);
    void answer_batch(const std::shared_ptr<Batch>& batch, std::size_t i, bridge::Result result);
    // Entry i of a "ready" order would have had to wait: it answers {"later": true}.
    void answer_later(const std::shared_ptr<Batch>& batch, std::size_t i);
    // Entry i has its answer: the batch answers once all have, or starts what waited for it.
    void settle_batch(const std::shared_ptr<Batch>& batch, std::size_t i);
    void serve_raw_message(const PageRequest& request, std::uint64_t message, Respond respond);
    [[nodiscard]] bridge::Caller caller_of_request(const PageRequest& request) const;
    // is_local_uri of the main view's URI, which a page's calls ask about again and again: the
    // URI seen last is answered without parsing it again.
    [[nodiscard]] bool view_is_local(std::string_view uri);
    // The web client's page origin: `page_origin`, or `origin` without one.
    [[nodiscard]] const std::string& own_origin() const;
    // The CORS headers of an invoke endpoint's answer to `request`: none unless the page calls
    // across origins and the request names the page's origin.
    [[nodiscard]] bridge::Headers cors_headers(const PageRequest& request) const;
    void deliver(std::uint32_t channel, ChannelMessage message);

    Options options_;
    // Only the runtime in the web client's top document knows it (`runtime_script`).
    std::string message_key_;
    std::string content_security_policy_;
    std::function<void(bridge::Caller, std::string, bridge::Payload, bridge::Responder)> invoke_;
    // Whether the page the main view shows now is the web client's.
    bool page_local_ = false;
    std::string checked_view_uri_;
    bool checked_view_local_ = false;
    // Both belong to the page shown and are dropped when a page loads. Main thread.
    std::vector<Listener> listeners_;
    std::uint32_t next_listener_ = 1;
    std::map<std::uint64_t, bridge::Bytes> raw_messages_;
    std::uint64_t next_raw_message_ = 1;
};

} // namespace parvel::shell
