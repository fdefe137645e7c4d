#include "shell/page_bridge.hpp"

#include <memory>
#include <thread>
#include <utility>

#include "core/base64.hpp"
#include "shell/assets/assets.hpp"
#include "shell/assets/mime.hpp"
#include "shell/page_rules.hpp"

namespace parvel::shell {
namespace {

constexpr std::string_view plain_text = "text/plain; charset=utf-8";

// Every answer of the origin: the page must never sniff a type the handler did not give.
PageResponse response(int status, std::string_view type, bridge::Bytes body,
                      bridge::Headers headers = {}) {
    PageResponse out{status, std::string(type), std::move(body), {}};
    out.headers.reserve(headers.size() + 1);
    out.headers.emplace_back("X-Content-Type-Options", "nosniff");
    for (auto& header : headers) {
        out.headers.push_back(std::move(header));
    }
    return out;
}

PageResponse text_response(int status, std::string_view text) {
    return response(status, plain_text, bridge::Bytes(text.begin(), text.end()));
}

bridge::Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// The reply kind travels in a header: a page can read it without guessing from the body.
PageResponse reply_response(bridge::Result result) {
    auto headers = [](std::string_view kind) {
        return bridge::Headers{{"X-Parvel-Reply", std::string(kind)},
                               {"Cache-Control", "no-store"}};
    };
    if (!result) {
        auto text = Json(result.error()).dump(-1, ' ', false, Json::error_handler_t::replace);
        return response(200, "application/json", bytes_of(text), headers("error"));
    }
    if (auto* json = std::get_if<Json>(&*result)) {
        auto text = json->dump(-1, ' ', false, Json::error_handler_t::replace);
        return response(200, "application/json", bytes_of(text), headers("json"));
    }
    return response(200, "application/octet-stream", std::move(std::get<bridge::Bytes>(*result)),
                    headers("bytes"));
}

} // namespace

// The answer of a call made on the engine's message channel, as the runtime reads it. That
// channel carries text only: the rare command that answers bytes gets them as Base64 there.
std::string message_answer(bridge::Result result) {
    Json out = Json::object();
    if (!result) {
        out["err"] = std::move(result.error());
    } else if (auto* json = std::get_if<Json>(&*result)) {
        out["ok"] = std::move(*json);
    } else {
        out["bytes"] = base64_encode(std::get<bridge::Bytes>(*result));
    }
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

PageBridge::PageBridge(Options options)
    : options_(std::move(options)), message_key_(new_message_key()) {}

std::string PageBridge::runtime_script() const {
    return shell::runtime_script(own_origin(), message_key_);
}

const std::string& PageBridge::own_origin() const {
    return options_.page_origin.empty() ? options_.origin : options_.page_origin;
}

bridge::Headers PageBridge::cors_headers(const PageRequest& request) const {
    if (options_.page_origin.empty() ||
        header_value(request.headers, "Origin") != options_.page_origin) {
        return {};
    }
    // Never "*": the answers are the page's own. The reply kind is read from its header.
    return {{"Access-Control-Allow-Origin", options_.page_origin},
            {"Access-Control-Expose-Headers", "X-Parvel-Reply"},
            {"Vary", "Origin"}};
}

void PageBridge::set_content_security_policy(std::string policy) {
    content_security_policy_ = std::move(policy);
}

void PageBridge::set_invoke(
    std::function<void(bridge::Caller, std::string, bridge::Payload, bridge::Responder)> invoke) {
    invoke_ = std::move(invoke);
}

bool PageBridge::is_local_uri(std::string_view uri) const {
    return shell::is_local_uri(own_origin(), uri);
}

void PageBridge::serve(PageRequest request, Respond given) {
    // Any answer of the origin can be shown as a document of it (a frame at "/x" shows the
    // 404): each one carries the policy, or that frame would run eval, inline scripts and
    // fetches to anywhere. A HEAD answer is the GET answer's head alone.
    Respond respond = [this, head = request.method == "HEAD",
                       given = std::move(given)](PageResponse answer) mutable {
        answer.headers.emplace_back("Content-Security-Policy", content_security_policy_.empty()
                                                                   ? std::string(refusal_policy)
                                                                   : content_security_policy_);
        if (head) {
            answer.body.clear();
        }
        given(std::move(answer));
    };
    auto endpoint = endpoint_of(request.path);
    if (endpoint.kind != Endpoint::asset && endpoint.kind != Endpoint::bad) {
        // A page of another origin calls here across origins: the engine shows it an answer
        // only with its origin allowed, and asks first (OPTIONS) for a call with the bridge
        // header. Each command has its own URL, so the engine keeps each one's permission.
        auto cors = cors_headers(request);
        if (request.method == "OPTIONS" && !options_.page_origin.empty()) {
            if (cors.empty()) {
                respond(text_response(403, "forbidden"));
                return;
            }
            auto asked = header_value(request.headers, "Access-Control-Request-Headers");
            cors.emplace_back("Access-Control-Allow-Methods", "GET, POST");
            if (asked) {
                cors.emplace_back("Access-Control-Allow-Headers", std::move(*asked));
            }
            cors.emplace_back("Access-Control-Max-Age", "600");
            respond(response(204, plain_text, {}, std::move(cors)));
            return;
        }
        if (!cors.empty()) {
            respond = [cors = std::move(cors),
                       inner = std::move(respond)](PageResponse answer) mutable {
                answer.headers.insert(answer.headers.end(), cors.begin(), cors.end());
                inner(std::move(answer));
            };
        }
    }
    switch (endpoint.kind) {
    case Endpoint::asset:
        serve_asset(request, std::move(respond));
        return;
    case Endpoint::invoke:
        serve_invoke(std::move(request), std::move(endpoint.command), std::move(respond));
        return;
    case Endpoint::raw_message:
        serve_raw_message(request, endpoint.message, std::move(respond));
        return;
    case Endpoint::batch:
        serve_batch(std::move(request), std::move(respond));
        return;
    case Endpoint::bad:
        respond(text_response(400, "bad request"));
        return;
    }
}

void PageBridge::serve_asset(const PageRequest& request, Respond respond) const {
    if (request.method != "GET" && request.method != "HEAD") {
        respond(text_response(405, "method not allowed"));
        return;
    }
    auto name = asset_path_of(request.path);
    const Asset* asset = name ? find_asset(web_assets(), *name) : nullptr;
    if (!asset) {
        respond(text_response(404, "not found"));
        return;
    }
    auto bytes = inflate_asset(*asset);
    if (!bytes) {
        respond(text_response(500, bytes.error()));
        return;
    }
    respond(response(200, mime_type_for(asset->path), std::move(*bytes)));
}

bridge::Caller PageBridge::caller_of_request(const PageRequest& request) const {
    auto origin = header_value(request.headers, "Origin");
    auto mark = header_value(request.headers, bridge_header);
    return caller_of(own_origin(),
                     {.main_view = request.main_view,
                      .view_uri = request.view_uri,
                      .origin = origin,
                      .bridge_mark = mark},
                     !options_.page_origin.empty());
}

void PageBridge::serve_invoke(PageRequest request, std::string command, Respond respond) {
    if (request.method != "POST") {
        respond(text_response(405, "method not allowed"));
        return;
    }
    if (request.body_too_large) {
        respond(reply_response(std::unexpected("the body of \"" + command + "\" is larger than " +
                                               std::to_string(max_invoke_body) + " bytes")));
        return;
    }
    bridge::Caller caller = caller_of_request(request);
    auto type = header_value(request.headers, "Content-Type");
    // The headers go with either kind of body: a raw-body command needs them to tell a JSON body
    // ("expected raw bytes") from a missing id.
    bridge::Payload payload;
    if (type && is_json_content_type(*type)) {
        auto doc = parse_tracked(std::string_view(
            reinterpret_cast<const char*>(request.body.data()), request.body.size()));
        if (!doc) {
            respond(reply_response(std::unexpected("the arguments of \"" + command +
                                                   "\" are not JSON: " + doc.error())));
            return;
        }
        payload = bridge::Payload(std::move(*doc), std::move(request.headers));
    } else {
        payload = bridge::RawBody{std::move(request.body), std::move(request.headers)};
    }
    if (!invoke_) {
        respond(reply_response(std::unexpected("no command handler")));
        return;
    }
    invoke_(std::move(caller), std::move(command), std::move(payload),
            answer_on_main([respond = std::move(respond)](bridge::Result result) mutable {
                respond(reply_response(std::move(result)));
            }));
}

bridge::Responder PageBridge::answer_on_main(bridge::Responder answer) {
    return [this, main_thread = std::this_thread::get_id(),
            answer = std::move(answer)](bridge::Result result) mutable {
        auto once = std::exchange(answer, nullptr);
        if (!once) {
            return; // answered already
        }
        if (std::this_thread::get_id() == main_thread) {
            once(std::move(result));
            return;
        }
        options_.post([once = std::move(once), result = std::move(result)]() mutable {
            once(std::move(result));
        });
    };
}

// A batch is a JSON array of [command, arguments] pairs, all from the one request and so behind
// the one fence. Each goes to the command handler as its own invoke call would, in the order
// given: sync commands have run, and async ones have started, in that order. An entry
// [command, arguments, "after"] starts only once the entry before it has answered, whatever its
// answer (and the entries behind it wait with it). An entry [command, arguments, "ready"] starts
// likewise, but takes only an answer its command has at once; where the command would have to
// wait, it is not run and answers {"later": true}, and the page calls it again the ordinary way:
// a request and the first read of its body travel together, the read bringing a small body that
// came with the head, while a head whose body is held back is answered without waiting for it.
// The answer, once every call has answered, is an array of {"ok": value}, {"raw": Base64 of the
// bytes}, {"err": text} or {"later": true} in the same order.
void PageBridge::serve_batch(PageRequest request, Respond respond) {
    if (request.method != "POST") {
        respond(text_response(405, "method not allowed"));
        return;
    }
    auto type = header_value(request.headers, "Content-Type");
    auto doc = type && is_json_content_type(*type)
                   ? parse_tracked(std::string_view(
                         reinterpret_cast<const char*>(request.body.data()), request.body.size()))
                   : std::unexpected(std::string("a batch is JSON"));
    if (!doc || !doc->value.is_array()) {
        respond(reply_response(
            std::unexpected("the batch is not a JSON array: " + (doc ? "" : doc.error()))));
        return;
    }
    if (!invoke_) {
        respond(reply_response(std::unexpected("no command handler")));
        return;
    }
    auto size = doc->value.size();
    if (size == 0) {
        respond(reply_response(Json::array()));
        return;
    }
    auto batch = std::make_shared<Batch>(Batch{.doc = std::move(*doc),
                                               .caller = caller_of_request(request),
                                               .headers = std::move(request.headers),
                                               .results = Json::array(),
                                               .answered = std::vector<bool>(size, false),
                                               .left = size,
                                               .respond = std::move(respond)});
    for (std::size_t i = 0; i < size; ++i) {
        batch->results.push_back(nullptr);
    }
    advance_batch(batch);
}

// Starts the batch's entries from the next one on, up to one that waits for its predecessor's
// answer. Main thread.
void PageBridge::advance_batch(const std::shared_ptr<Batch>& batch) {
    const auto size = batch->answered.size();
    while (batch->next < size) {
        std::size_t i = batch->next;
        const Json& entry = batch->doc.value[i];
        bool ready = entry.is_array() && entry.size() == 3 && entry[2] == "ready";
        bool after = ready || (entry.is_array() && entry.size() == 3 && entry[2] == "after");
        if (!entry.is_array() || (entry.size() != 2 && !after) || !entry[0].is_string() ||
            entry[0].get_ref<const std::string&>().empty()) {
            ++batch->next;
            answer_batch(batch, i,
                         std::unexpected("batch entry " + std::to_string(i) +
                                         " is not [command, arguments]"));
            continue;
        }
        if (after && i > 0 && !batch->answered[i - 1]) {
            batch->waiting = true;
            return; // the answer of entry i - 1 goes on
        }
        ++batch->next;
        bridge::Payload payload(batch->doc.at("/" + std::to_string(i) + "/1"), batch->headers);
        if (ready) {
            // Called on this thread, within the invoke, when it is called at all.
            payload.not_yet = [this, batch, i] { answer_later(batch, i); };
        }
        invoke_(batch->caller, entry[0].get<std::string>(), std::move(payload),
                answer_on_main([this, batch, i](bridge::Result result) {
                    answer_batch(batch, i, std::move(result));
                }));
    }
}

bool PageBridge::view_is_local(std::string_view uri) {
    if (uri != checked_view_uri_ || checked_view_uri_.empty()) {
        checked_view_local_ = is_local_uri(uri);
        checked_view_uri_ = uri;
    }
    return checked_view_local_;
}

void PageBridge::serve_message(PageMessage message, MessageReply reply) {
    auto refuse = [&reply](std::string text) {
        if (reply) {
            reply(message_answer(std::unexpected(std::move(text))));
        }
    };
    auto doc = parse_tracked(message.text);
    if (!doc || !doc->value.is_object()) {
        refuse("the message is not a JSON object");
        return;
    }
    auto key = doc->value.find("key");
    bool key_matches = key != doc->value.end() && key->is_string() &&
                       same_key(key->get_ref<const std::string&>(), message_key_);
    bridge::Caller caller = caller_of(MessageFrom{.main_view = message.main_view,
                                                  .view_local = view_is_local(message.view_uri),
                                                  .key_matches = key_matches});
    if (!invoke_) {
        refuse("no command handler");
        return;
    }
    auto is_call = [](const Json& entry) {
        return entry.is_array() && entry.size() == 2 && entry[0].is_string() &&
               !entry[0].get_ref<const std::string&>().empty();
    };
    if (reply) {
        auto call = doc->value.find("call");
        if (call == doc->value.end() || !is_call(*call)) {
            refuse("the message is not a call");
            return;
        }
        invoke_(std::move(caller), (*call)[0].get<std::string>(),
                bridge::Payload(doc->at("/call/1")),
                answer_on_main([reply = std::move(reply)](bridge::Result result) mutable {
                    reply(message_answer(std::move(result)));
                }));
        return;
    }
    // Calls that want no answer: in order, as a batch runs them; a malformed entry is skipped.
    auto calls = doc->value.find("calls");
    if (calls == doc->value.end() || !calls->is_array()) {
        return;
    }
    for (std::size_t i = 0; i < calls->size(); ++i) {
        if (!is_call((*calls)[i])) {
            continue;
        }
        invoke_(caller, (*calls)[i][0].get<std::string>(),
                bridge::Payload(doc->at("/calls/" + std::to_string(i) + "/1")),
                [](bridge::Result) {});
    }
}

// Runs on the main thread: the results fill in whatever order the calls answer.
void PageBridge::answer_batch(const std::shared_ptr<Batch>& batch, std::size_t i,
                              bridge::Result result) {
    Json& slot = batch->results[i];
    if (batch->answered[i]) {
        return; // a command that said "not yet" and answered after all
    }
    if (!result) {
        slot = {{"err", std::move(result.error())}};
    } else if (auto* json = std::get_if<Json>(&*result)) {
        slot = {{"ok", std::move(*json)}};
    } else {
        slot = {{"raw", base64_encode(std::get<bridge::Bytes>(*result))}};
    }
    settle_batch(batch, i);
}

void PageBridge::answer_later(const std::shared_ptr<Batch>& batch, std::size_t i) {
    if (batch->answered[i]) {
        return;
    }
    batch->results[i] = {{"later", true}};
    settle_batch(batch, i);
}

void PageBridge::settle_batch(const std::shared_ptr<Batch>& batch, std::size_t i) {
    batch->answered[i] = true;
    if (--batch->left == 0) {
        batch->respond(reply_response(std::move(batch->results)));
        return;
    }
    if (batch->waiting && i + 1 == batch->next) {
        batch->waiting = false;
        advance_batch(batch);
    }
}

void PageBridge::serve_raw_message(const PageRequest& request, std::uint64_t message,
                                   Respond respond) {
    if (request.method != "GET") {
        respond(text_response(405, "method not allowed"));
        return;
    }
    auto caller = caller_of_request(request);
    if (caller.window != "main" || !caller.local) {
        respond(text_response(403, "forbidden"));
        return;
    }
    auto it = raw_messages_.find(message);
    if (it == raw_messages_.end()) {
        respond(text_response(404, "not found"));
        return;
    }
    auto bytes = std::move(it->second);
    raw_messages_.erase(it);
    respond(response(200, "application/octet-stream", std::move(bytes)));
}

void PageBridge::page_load_started() {
    // Listeners and undelivered raw messages belong to the page that is going away.
    listeners_.clear();
    raw_messages_.clear();
}

void PageBridge::set_page_uri(std::string uri) {
    page_local_ = is_local_uri(uri);
}

void PageBridge::emit(std::string_view event, const Json& payload) {
    options_.post([this, event = std::string(event), payload] {
        // By index and by copy: a script run may come back with a listen or an unlisten.
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            Listener listener = listeners_[i];
            if (listener.event == event) {
                Json message = Json::object();
                message["event"] = event;
                message["id"] = listener.id;
                message["payload"] = payload;
                deliver(listener.channel, std::move(message));
            }
        }
    });
}

void PageBridge::send_channel(std::uint32_t channel, ChannelMessage message) {
    // Always through the queue: messages of one channel keep the order they were sent in.
    options_.post([this, channel, message = std::move(message)]() mutable {
        deliver(channel, std::move(message));
    });
}

void PageBridge::deliver(std::uint32_t channel, ChannelMessage message) {
    // Nothing of the app's goes to a page that is not the web client.
    if (!page_local_) {
        return;
    }
    std::string script;
    if (auto* json = std::get_if<Json>(&message)) {
        script = channel_script(channel, *json);
    } else {
        auto n = next_raw_message_++;
        raw_messages_.emplace(n, std::move(std::get<bridge::Bytes>(message)));
        script = raw_channel_script(channel, n);
    }
    options_.run_script(std::move(script));
}

std::uint32_t PageBridge::listen(std::string_view event, std::uint32_t channel) {
    Listener listener{next_listener_++, std::string(event), channel};
    listeners_.push_back(listener);
    return listener.id;
}

void PageBridge::unlisten(std::uint32_t id) {
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

} // namespace parvel::shell
