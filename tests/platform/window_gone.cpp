// Kept apart from the tests: Xlib's names (Window, None, Status) would clash
// with theirs.
#include <string.h>

#include <X11/Xlib.h>

bool SendToAWindowThatIsGone(void)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = gone;
    event.xclient.format = 32;
    XSendEvent(display, gone, False, NoEventMask, &event);
    XCloseDisplay(display);
    return true;
}
