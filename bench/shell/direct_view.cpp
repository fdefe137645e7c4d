// The whole-path baseline: a bare WebKitGTK window whose page uses the engine's own fetch and
// WebSocket on the loopback test servers, and a bare custom-scheme handler for the round trip the
// bridge's invoke is compared with. It serves PAGE_DIR on app://localhost, trusts the servers'
// certificate for 127.0.0.1 and localhost, answers POST /bare with "{}" at once, and prints the
// body of POST /result to standard output, then quits.
//   parvel-direct-view PAGE_DIR SERVER_CERT QUERY

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

std::string page_dir;

void finish(WebKitURISchemeRequest* request, std::string body, const char* type) {
    auto size = static_cast<gssize>(body.size());
    GInputStream* stream =
        g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), size, g_free);
    webkit_uri_scheme_request_finish(request, stream, size, type);
    g_object_unref(stream);
}

std::string read_all(GInputStream* stream) {
    std::string out;
    char step[65536];
    for (gssize n;
         stream && (n = g_input_stream_read(stream, step, sizeof step, nullptr, nullptr)) > 0;) {
        out.append(step, static_cast<std::size_t>(n));
    }
    return out;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/bare") {
        finish(request, "{}", "application/json");
        return;
    }
    if (path == "/result") {
        GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
        std::string text = read_all(body);
        if (body) {
            g_object_unref(body);
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        finish(request, "{}", "application/json");
        g_idle_add(
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
        return;
    }
    std::ifstream in(page_dir + (path == "/" ? "/index.html" : path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    finish(request, text.str(), path.ends_with(".js") ? "text/javascript" : "text/html");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: parvel-direct-view PAGE_DIR SERVER_CERT QUERY\n");
        return 2;
    }
    page_dir = argv[1];
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    // A secure origin, as the application's own scheme is: https and wss from it are not mixed
    // content.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "app");
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
    if (!certificate) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error->message);
        return 1;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");
    g_object_unref(certificate);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                             (std::string("app://localhost/index.html?") + argv[3]).c_str());
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
