// parvel-test-watcher: a StatusNotifierWatcher on the session bus for end-to-end tests.
// Writes one JSON line when it owns the name ({"watcher":"ready"}) and one a registration
// ({"registered":SERVICE,"sender":NAME}); ends when its input closes, or on SIGTERM/SIGINT.
//   parvel-test-watcher [--no-host]

#include <cstdio>
#include <cstring>
#include <string>

#include <glib-unix.h>

#include "core/json.hpp"
#include "support/sni_watcher.hpp"

namespace {

void line(const parvel::Json& json) {
    std::fputs((json.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

gboolean input_closed(gint fd, GIOCondition, gpointer loop) {
    char buffer[256];
    if (read(fd, buffer, sizeof buffer) > 0) {
        return G_SOURCE_CONTINUE;
    }
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    bool host = !(argc > 1 && std::strcmp(argv[1], "--no-host") == 0);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    {
        parvel::test::SniWatcher watcher(bus, host);
        watcher.on_owned = [] { line({{"watcher", "ready"}}); };
        watcher.on_registered = [](const parvel::test::SniWatcher::Registration& r) {
            line({{"registered", r.service}, {"sender", r.sender}});
        };
        g_unix_signal_add(SIGTERM, quit, loop);
        g_unix_signal_add(SIGINT, quit, loop);
        g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), input_closed,
                      loop);
        g_main_loop_run(loop);
    }
    g_main_loop_unref(loop);
    g_object_unref(bus);
    return 0;
}
