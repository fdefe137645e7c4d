// parvel-wm-close WINDOW: asks an X window to close the way a window manager's close button does,
// with a WM_DELETE_WINDOW client message. The end-to-end tests run under a bare X server with no
// window manager to send it, and `xdotool windowclose` destroys the window instead.

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: parvel-wm-close WINDOW-ID\n", stderr);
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
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (XSendEvent(display.get(), window, False, NoEventMask, &event) == 0) {
        std::fputs("the message was not sent\n", stderr);
        return 1;
    }
    XSync(display.get(), False);
    return 0;
}
