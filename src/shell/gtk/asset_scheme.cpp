// The app's own scheme: the web client's files, and the invoke transport on the same origin
// (a fetch POST carries binary bodies both ways, which the script-message bridge cannot).

#include <array>
#include <cstring>
#include <libsoup/soup.h>

#include "shell/assets/assets.hpp"
#include "shell/assets/mime.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/page_rules.hpp"

namespace parvel::shell::gtk {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The scheme's answers go out through here. The body is moved, not copied, into memory that WebKit
// reads as a stream, and it lives until the last user of those bytes lets go.
void respond(WebKitURISchemeRequest* request, guint status, std::string_view type,
             bridge::Bytes body, const Headers& headers) {
    // The bytes object owns the body from here on and frees it with itself.
    auto* owned = std::make_unique<bridge::Bytes>(std::move(body)).release();
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { std::unique_ptr<bridge::Bytes>(static_cast<bridge::Bytes*>(p)); }, owned);
    auto size = static_cast<gint64>(owned->size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference, so this drops only the local one.
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    std::string content_type(type);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(out, "Content-Type", content_type.c_str());
    soup_message_headers_append(out, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : headers) {
        soup_message_headers_append(out, name.c_str(), value.c_str());
    }
    // The response takes over the header object, so it is not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), out);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_text(WebKitURISchemeRequest* request, guint status, std::string_view text) {
    respond(request, status, "text/plain; charset=utf-8", bridge::Bytes(text.begin(), text.end()),
            {});
}

// The body is in memory already (a seekable memory stream): one read of its whole size, with no
// oversized buffer to clear on every small call. Streams that cannot tell their size are read
// in steps.
bridge::Bytes read_body(WebKitURISchemeRequest* request) {
    bridge::Bytes out;
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) {
        return out;
    }
    // Measures the rest of the body by seeking to the end and back to where the stream stood.
    if (G_IS_SEEKABLE(stream.get()) && g_seekable_can_seek(G_SEEKABLE(stream.get()))) {
        auto* seekable = G_SEEKABLE(stream.get());
        goffset start = g_seekable_tell(seekable);
        if (g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) {
            goffset end = g_seekable_tell(seekable);
            if (g_seekable_seek(seekable, start, G_SEEK_SET, nullptr, nullptr) && end > start) {
                out.resize(static_cast<std::size_t>(end - start));
                gsize got = 0;
                g_input_stream_read_all(stream.get(), out.data(), out.size(), &got, nullptr,
                                        nullptr);
                // After a short read the tail would be zeros that were never sent, so it is cut
                // off.
                out.resize(got);
            }
        }
    }
    // Also runs after the sized read, where it normally finds the end at once and adds nothing.
    std::array<std::uint8_t, 64 * 1024> step;
    for (;;) {
        gssize n = g_input_stream_read(stream.get(), step.data(), step.size(), nullptr, nullptr);
        if (n <= 0) {
            return out;
        }
        out.insert(out.end(), step.begin(), step.begin() + n);
    }
}

std::string method_of(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    return method ? method : "GET";
}

} // namespace

// WebKit calls back through a plain C function, so the object comes along as the user data.
void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkShell*>(self)->handle_scheme_request(request);
}

// The path alone picks the branch; each of the three serving methods then checks the HTTP method
// itself. The command or message number found in the path is handed on to them.
void GtkShell::handle_scheme_request(WebKitURISchemeRequest* request) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    auto endpoint = endpoint_of(path);
    switch (endpoint.kind) {
    case Endpoint::asset:
        serve_asset(request, path);
        return;
    case Endpoint::invoke:
        serve_invoke(request, std::move(endpoint.command));
        return;
    case Endpoint::raw_message:
        serve_raw_message(request, endpoint.message);
        return;
    case Endpoint::bad:
        respond_text(request, 400, "bad request");
        return;
    }
}

// Looks a file up in the built-in table and sends it unpacked. A path that asset_path_of() refuses
// and a file that is not in the table both give 404, while content that does not inflate gives 500
// with the reason.
void GtkShell::serve_asset(WebKitURISchemeRequest* request, std::string_view path) {
    auto method = method_of(request);
    if (method != "GET" && method != "HEAD") {
        respond_text(request, 405, "method not allowed");
        return;
    }
    auto name = asset_path_of(path);
    const Asset* asset = name ? find_asset(web_assets(), *name) : nullptr;
    if (!asset) {
        respond_text(request, 404, "not found");
        return;
    }
    auto bytes = inflate_asset(*asset);
    if (!bytes) {
        respond_text(request, 500, bytes.error());
        return;
    }
    // The type comes from the table's path, not the requested one: "/" has no extension, but it
    // was resolved to "/index.html" and is sent as HTML.
    respond(request, 200, mime_type_for(asset->path), std::move(*bytes),
            {{"Content-Security-Policy", content_security_policy_}});
}

// Gathers what is known about the sender and leaves the judging to caller_of(): whether the
// request comes from the main window's own view, the address that view shows, and the Origin and
// bridge headers. An absent header is passed as nothing, which is not the same as an empty one.
bridge::Caller GtkShell::caller_of_request(WebKitURISchemeRequest* request) const {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    auto header = [headers](std::string_view name) -> std::optional<std::string_view> {
        const char* value =
            headers ? soup_message_headers_get_one(headers, std::string(name).c_str()) : nullptr;
        return value ? std::optional<std::string_view>(value) : std::nullopt;
    };
    return caller_of({.main_view = window_ && view == window_->web_view(),
                      .view_uri = uri ? uri : "",
                      .origin = header("Origin"),
                      .bridge_mark = header(bridge_header)});
}

// Runs one command for the page. The body becomes either parsed JSON or raw bytes, the handler
// gets it together with the caller, and the reply may come later and from another thread. After
// the method check, failures go back through finish(), so the page meets them in the same form as
// an error of the command itself.
void GtkShell::serve_invoke(WebKitURISchemeRequest* request, std::string command) {
    if (method_of(request) != "POST") {
        respond_text(request, 405, "method not allowed");
        return;
    }
    bridge::Caller caller = caller_of_request(request);
    bridge::Bytes body = read_body(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;

    // The headers go with either kind of body: a raw-body command needs them to tell a JSON body
    // ("expected raw bytes") from a missing id.
    bridge::Headers request_headers;
    if (headers) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) {
            request_headers.emplace_back(name, value);
        }
    }
    bridge::Payload payload;
    // libsoup gives the type without its parameters, so "application/json; charset=utf-8" matches
    // too. Another type, or none, makes the body raw bytes.
    if (type && std::strcmp(type, "application/json") == 0) {
        auto doc = parse_tracked(
            std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        if (!doc) {
            finish(request, std::unexpected("the arguments of \"" + command +
                                            "\" are not JSON: " + doc.error()));
            return;
        }
        payload = bridge::Payload(std::move(*doc), std::move(request_headers));
    } else {
        payload = bridge::RawBody{std::move(body), std::move(request_headers)};
    }
    if (!handlers_.invoke) {
        finish(request, std::unexpected("no command handler"));
        return;
    }
    // Keeps the request alive until the reply; WebKit only lends it for the length of this
    // callback.
    auto pending = GObjectPtr<WebKitURISchemeRequest>::share(request);
    handlers_.invoke(caller, std::move(command), std::move(payload),
                     [this, pending](bridge::Result result) mutable {
                         // WebKitGTK has to be used from the main thread. A reply that arrives
                         // there finishes at once, and one from another thread is handed to
                         // post().
                         if (std::this_thread::get_id() == main_thread_) {
                             finish(pending.get(), std::move(result));
                             return;
                         }
                         post([this, pending, result = std::move(result)]() mutable {
                             finish(pending.get(), std::move(result));
                         });
                     });
}

// Sends a command's result. The status is 200 even for an error, so X-Parvel-Reply is what tells
// the three kinds apart: "error" and "json" carry JSON text, "bytes" carries the data as it is.
void GtkShell::finish(WebKitURISchemeRequest* request, bridge::Result result) {
    const std::pair<std::string, std::string> no_store{"Cache-Control", "no-store"};
    // The reply kind travels in a header: a page can read it without guessing from the body.
    if (!result) {
        // The error text is sent as a JSON string. With the replace handler, invalid UTF-8 becomes
        // the replacement character instead of making dump() throw.
        auto text = Json(result.error()).dump(-1, ' ', false, Json::error_handler_t::replace);
        respond(request, 200, "application/json", bridge::Bytes(text.begin(), text.end()),
                {{"X-Parvel-Reply", "error"}, no_store});
    } else if (auto* json = std::get_if<Json>(&*result)) {
        auto text = json->dump(-1, ' ', false, Json::error_handler_t::replace);
        respond(request, 200, "application/json", bridge::Bytes(text.begin(), text.end()),
                {{"X-Parvel-Reply", "json"}, no_store});
    } else {
        respond(request, 200, "application/octet-stream",
                std::move(std::get<bridge::Bytes>(*result)),
                {{"X-Parvel-Reply", "bytes"}, no_store});
    }
}

// Hands out a stored binary message once, to a local caller in the main window. The caller is
// checked before the lookup, so a refused request does not use the message up and gets the same
// answer whether or not the number exists.
void GtkShell::serve_raw_message(WebKitURISchemeRequest* request, std::uint64_t message) {
    if (method_of(request) != "GET") {
        respond_text(request, 405, "method not allowed");
        return;
    }
    auto caller = caller_of_request(request);
    if (caller.window != "main" || !caller.local) {
        respond_text(request, 403, "forbidden");
        return;
    }
    auto it = raw_messages_.find(message);
    if (it == raw_messages_.end()) {
        respond_text(request, 404, "not found");
        return;
    }
    // Taken out of the map before it is sent, so a second GET for the same number gets 404.
    auto bytes = std::move(it->second);
    raw_messages_.erase(it);
    respond(request, 200, "application/octet-stream", std::move(bytes), {});
}

} // namespace parvel::shell::gtk
