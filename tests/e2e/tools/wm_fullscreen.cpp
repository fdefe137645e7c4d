// parvel-wm-fullscreen WINDOW: asks the window manager to put an X window in full screen, the way
// a pager or a window's own menu does: a _NET_WM_STATE client message to the root window (EWMH).

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: parvel-wm-fullscreen WINDOW-ID\n", stderr);
        return 2;
    }
    char* end = nullptr;
    auto window = static_cast<Window>(std::strtoul(argv[1], &end, 0));
    if (!end || *end != '\0' || window == 0) {
        std::fprintf(stderr, "not a window id: %s\n", argv[1]);
        return 2;
    }
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    constexpr long add = 1;
    constexpr long from_application = 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = add;
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display.get(), "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = from_application;
    if (XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event) == 0) {
        std::fputs("the message was not sent\n", stderr);
        return 1;
    }
    XSync(display.get(), False);
    return 0;
}
