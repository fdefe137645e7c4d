// The app's own scheme: the web client's files, and the invoke transport on the same origin
// (a fetch POST carries binary bodies both ways, which the script-message bridge cannot); and
// the script-message channels, which carry JSON calls in one trip from the web process instead of
// a fetch's two each way. The page bridge answers; this only converts WebKit's requests,
// messages and answers.

#include <array>
#include <libsoup/soup.h>
#include <memory>
#include <optional>
#include <utility>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/page_rules.hpp"

namespace parvel::shell::gtk {
namespace {

void respond(WebKitURISchemeRequest* request, PageResponse answer) {
    // The bytes object owns the body from here on and frees it with itself.
    auto* owned = std::make_unique<bridge::Bytes>(std::move(answer.body)).release();
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { std::unique_ptr<bridge::Bytes>(static_cast<bridge::Bytes*>(p)); }, owned);
    auto size = static_cast<gint64>(owned->size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(out, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(out, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), out);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The body is in memory already (a seekable memory stream): one read of its whole size, with no
// oversized buffer to clear on every small call. Streams that cannot tell their size are read
// in steps. Nothing when the body is over `max_invoke_body`: its size is looked at before a byte
// of it is copied.
std::optional<bridge::Bytes> read_body(WebKitURISchemeRequest* request) {
    bridge::Bytes out;
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) {
        return out;
    }
    if (G_IS_SEEKABLE(stream.get()) && g_seekable_can_seek(G_SEEKABLE(stream.get()))) {
        auto* seekable = G_SEEKABLE(stream.get());
        goffset start = g_seekable_tell(seekable);
        if (g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) {
            goffset end = g_seekable_tell(seekable);
            if (end > start && static_cast<std::uint64_t>(end - start) > max_invoke_body) {
                return std::nullopt;
            }
            if (g_seekable_seek(seekable, start, G_SEEK_SET, nullptr, nullptr) && end > start) {
                out.resize(static_cast<std::size_t>(end - start));
                gsize got = 0;
                g_input_stream_read_all(stream.get(), out.data(), out.size(), &got, nullptr,
                                        nullptr);
                out.resize(got);
            }
        }
    }
    std::array<std::uint8_t, 64 * 1024> step;
    for (;;) {
        gssize n = g_input_stream_read(stream.get(), step.data(), step.size(), nullptr, nullptr);
        if (n <= 0) {
            return out;
        }
        if (static_cast<std::size_t>(n) > max_invoke_body - out.size()) {
            return std::nullopt;
        }
        out.insert(out.end(), step.begin(), step.begin() + n);
    }
}

// A message's reply, held until the answer comes. One that never comes (the loop ended first)
// still settles the page's promise.
class PendingReply {
public:
    PendingReply(JSCValue* value, WebKitScriptMessageReply* reply)
        // The answer is made in the value's own context, which lives as long as it is held.
        : context_(GObjectPtr<JSCContext>::share(jsc_value_get_context(value))),
          reply_(webkit_script_message_reply_ref(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (reply_) {
            webkit_script_message_reply_return_error_message(reply_, "no answer");
            webkit_script_message_reply_unref(reply_);
        }
    }

    void answer(const std::string& text) {
        auto value =
            GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
        webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    }

private:
    GObjectPtr<JSCContext> context_;
    WebKitScriptMessageReply* reply_;
};

bridge::Headers headers_of(WebKitURISchemeRequest* request) {
    bridge::Headers out;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers) {
        return out;
    }
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
        out.emplace_back(name, value);
    }
    return out;
}

} // namespace

// WebKit calls back through a plain C function, so the object comes along as the user data.
void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkShell*>(self)->handle_scheme_request(request);
}

void GtkShell::handle_scheme_request(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    auto body = read_body(request);
    PageRequest page_request{.method = method ? method : "GET",
                             .path = path ? path : "",
                             .headers = headers_of(request),
                             .body = body ? std::move(*body) : bridge::Bytes{},
                             .body_too_large = !body,
                             .main_view = window_ && view == window_->web_view(),
                             .view_uri = view_uri ? view_uri : ""};
    auto pending = GObjectPtr<WebKitURISchemeRequest>::share(request);
    page_.serve(std::move(page_request),
                [pending](PageResponse answer) { respond(pending.get(), std::move(answer)); });
}

// Registered on the main view's own content manager: a message on it comes from that view and no
// other. The page bridge decides whether its sender is the web client.
void GtkShell::open_message_channels() {
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(window_->web_view());
    std::string call(call_channel);
    std::string post(post_channel);
    g_signal_connect(content, ("script-message-with-reply-received::" + call).c_str(),
                     G_CALLBACK(on_call_message), this);
    g_signal_connect(content, ("script-message-received::" + post).c_str(),
                     G_CALLBACK(on_post_message), this);
    // Without them the runtime finds no channel and sends everything through the scheme.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, call.c_str(), nullptr) ||
        !webkit_user_content_manager_register_script_message_handler(content, post.c_str())) {
        g_warning("the bridge's message channels could not be registered");
    }
}

void GtkShell::disconnect_message_channels() {
    if (window_) {
        g_signal_handlers_disconnect_by_data(
            webkit_web_view_get_user_content_manager(window_->web_view()), this);
    }
}

PageMessage GtkShell::page_message(JSCValue* value) const {
    const char* view_uri = window_ ? webkit_web_view_get_uri(window_->web_view()) : nullptr;
    PageMessage message{.main_view = window_ != nullptr, .view_uri = view_uri ? view_uri : ""};
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        message.text = text.get();
    }
    return message;
}

gboolean GtkShell::on_call_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->page_.serve_message(shell->page_message(value),
                               [pending = std::make_unique<PendingReply>(value, reply)](
                                   std::string answer) { pending->answer(answer); });
    return TRUE;
}

void GtkShell::on_post_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->page_.serve_message(shell->page_message(webkit_javascript_result_get_js_value(result)),
                               nullptr);
}

} // namespace parvel::shell::gtk
