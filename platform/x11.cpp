// The window's place on an X desktop: the choice between X and Wayland, the
// error handlers, the icon property, the urgency hint, the screen kept lit,
// the desktop's scale, and whether another client took the window away.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/wayland.h"

// The PNG files of icon group 1001, largest first, built into the executable
// by the icon object; programs that link only the platform carry no icon.
struct IconImage {
    const unsigned char *png;
    unsigned size;
};
extern const IconImage ICON_1001[5] __attribute__((weak));

// What this start of the window has tried.
static struct {
    int wayland_tried;
    int x11_tried;
} video;

// The window that another client may take away, and what became of it.
static struct {
    Display *display;
    Window watched;
    Window lost; // the last one taken: errors about it are expected
    int fate;
    int letting_go; // SDL is about to take the watched window down
    int urgent;     // the window asks for attention: the alarm rings
    uint32_t wake_event; // ends the frame loop's wait when the connection is cut
} x11;

// Xlib's own handler ends the process with status 1 at any error. SDL passes
// each error on to the handler it found when it opened the display, and puts
// that one back before closing its connections. The wake-up that SDL sends
// its window over a second connection can reach the server after a close
// has destroyed the window, and SDL keeps asking for a window that another
// client destroyed until it makes a new one: those errors are expected and
// dropped (the second also tells that the window is gone). Any other is
// told, and the clock runs on.
static int OnXError(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (gone && error->resourceid == x11.watched && x11.watched != 0) {
        x11.lost = x11.watched;
        x11.fate = x11.fate ? x11.fate : WINDOW_GONE;
        return 0;
    }
    if (gone && error->resourceid == x11.lost)
        return 0;
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    LogLine("X error: %s (request %d)", text, error->request_code);
    return 0;
}

// The connection was cut, as xkill does: Xlib's own handlers would say so
// and end the process with status 1. The clock ends as a close ends it
// instead; until then every call on the display returns at once. The frame
// loop may be waiting for the minute to turn: an event ends that wait.
// Only the server's end cuts SDL's second connection, over which that event
// wakes the wait, and Xlib ends the process as soon as this returns: the
// clock ends here, with the status a close gives.
static int OnDisplayLost(Display *display)
{
    if (display == x11.display || x11.display == nullptr)
        return 0;
    if (!x11.letting_go)
        LogDisplayLost(SndPrepared(), x11.urgent);
    _exit(0);
}

static void KeepRunning(Display *, void *)
{
    // Taking its window down, SDL waits for the server's word in a loop
    // that a cut connection never ends, spinning: the close ends here with
    // the status it would have ended with. Nothing is left to save, and the
    // guard goes with the process.
    if (x11.letting_go)
        _exit(0);
    x11.fate = DISPLAY_LOST;
    SDL_Event event;
    SDL_zero(event);
    event.type = x11.wake_event;
    if (x11.wake_event != static_cast<uint32_t>(-1))
        SDL_PushEvent(&event);
}

// The desktop is chosen here, not by SDL_VIDEODRIVER: many Wayland users
// export SDL_VIDEODRIVER=wayland for their other programs. An X display
// wins, Xwayland's included, unless Wayland is asked for; without one the
// window goes natively to a Wayland display that is named. When the first
// choice fails, the other one is tried, if its display is there. Should
// neither display be named, x11 is still asked for by name, so that SDL
// fails instead of quietly picking its invisible offscreen driver, but below
// SDL_VIDEODRIVER, which headless runs set to dummy. The desktop entry names
// the window's class in StartupWMClass; SDL reads it when its video starts.
//
// SDL's start waits on the session bus without a limit, and where the
// desktop names none it starts a bus of its own (dbus-launch): SDL is given
// the bus only when the bus answered in time, on both desktops.
int SysPrepareVideo(const char *, int fallback)
{
    const char *x = getenv("DISPLAY");
    int x_display = x && x[0];
    if (!fallback) {
        video = {};
        if (!NotifyFindBus())
            setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    if (!video.wayland_tried && WaylandWanted(fallback ? 0 : x_display)) {
        video.wayland_tried = 1;
        if (WaylandPrepareVideo() == 0)
            return 0;
    }
    if (video.x11_tried || (!x_display && (fallback || video.wayland_tried)))
        return -1;
    video.x11_tried = 1;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", x_display ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL);
    setenv("SDL_VIDEO_X11_WMCLASS", VARNELLO_APP_ID, 1);
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnDisplayLost);
    return 0;
}

static bool XWindowOf(SDL_Window *window, Display **display, Window *xwindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

// _NET_WM_ICON holds every size, so that the desktop picks the one it
// shows; SDL_SetWindowIcon would set one.
void SysSetWindowIcon(SDL_Window *window)
{
    Display *display;
    Window xwindow;
    if (!ICON_1001 || !XWindowOf(window, &display, &xwindow))
        return;
    std::vector<unsigned long> icons; // Xlib's 32-bit property items are longs
    for (const IconImage &image : ICON_1001) {
        RgbaImage icon;
        if (DecodeImage(image.png, image.size, &icon) != 0)
            continue;
        icons.push_back(icon.width);
        icons.push_back(icon.height);
        for (int i = 0; i < icon.width * icon.height; i++) {
            const unsigned char *p = icon.pixels + 4 * i;
            icons.push_back(static_cast<unsigned long>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2]);
        }
        free(icon.pixels);
    }
    XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(icons.data()), static_cast<int>(icons.size()));
    XFlush(display);
}

// The urgency hint stays until the program clears it: the window manager
// shows it, and SDL_FlashWindow's own hint would end when the window takes
// the focus.
int SysRequestAttention(SDL_Window *window, int on)
{
    Display *display;
    Window xwindow;
    x11.urgent = on;
    if (!XWindowOf(window, &display, &xwindow))
        return WaylandRequestAttention(window, on);
    XWMHints *hints = XGetWMHints(display, xwindow);
    if (!hints)
        return -1;
    hints->flags = on ? hints->flags | XUrgencyHint : hints->flags & ~XUrgencyHint;
    XSetWMHints(display, xwindow, hints);
    XFree(hints);
    XFlush(display);
    return 0;
}

// The server counts each client's suspensions of the screen saver (which
// hold monitor power too): one while the level is above none. DPMS can be
// forced only while it is enabled. SDL is kept from the screen saver, as
// SDL 2.26 never lifts a suspension it made on X.
int SysKeepScreenLit(SDL_Window *window, int was, int level)
{
    Display *display;
    Window xwindow;
    if (!XWindowOf(window, &display, &xwindow))
        return WaylandKeepScreenLit(window, level != AWAKE_NONE);
    int event_base, error_base;
    if ((was == AWAKE_NONE) != (level == AWAKE_NONE) && XScreenSaverQueryExtension(display, &event_base, &error_base))
        XScreenSaverSuspend(display, level != AWAKE_NONE);
    if (level == AWAKE_RINGING && was != AWAKE_RINGING) {
        XResetScreenSaver(display);
        CARD16 power;
        BOOL enabled = False;
        if (DPMSQueryExtension(display, &event_base, &error_base) && DPMSCapable(display) &&
            DPMSInfo(display, &power, &enabled) && enabled)
            DPMSForceLevel(display, DPMSModeOn);
    }
    XFlush(display);
    return 0;
}

// Desktops and xrdb put Xft.dpi in the root window's RESOURCE_MANAGER,
// which Xlib reads as it connects; SDL looks neither there nor at XSETTINGS.
int SysWindowScale(SDL_Window *window)
{
    Display *display;
    Window xwindow;
    if (!XWindowOf(window, &display, &xwindow))
        return WaylandWindowScale(window);
    return ScaleForDpi(XftDpi(XResourceManagerString(display)));
}

// The X resources are read once, at start; a native Wayland window follows
// its outputs.
int SysScaleEvent(const SDL_Event *event)
{
    return WaylandScaleEvent(event);
}

// The window manager tells its frame only once the window is mapped.
void SysWindowFrame(SDL_Window *, int, int, int *frame_width, int *frame_height)
{
    *frame_width = 0;
    *frame_height = 0;
}

void SysWatchWindow(SDL_Window *window)
{
    x11.display = nullptr;
    x11.watched = 0;
    x11.fate = 0;
    x11.letting_go = 0;
    if (x11.wake_event == 0)
        x11.wake_event = SDL_RegisterEvents(1);
    if (!XWindowOf(window, &x11.display, &x11.watched))
        return;
    XSetIOErrorExitHandler(x11.display, KeepRunning, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// The server tells of the window's end, but SDL passes that on only as the
// system's own event.
void SysWindowEvent(const SDL_Event *event)
{
    if (event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent &x = event->syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x11.watched != 0 && x.xdestroywindow.window == x11.watched) {
        x11.lost = x11.watched;
        x11.fate = x11.fate ? x11.fate : WINDOW_GONE;
    }
}

int SysWindowFate(void)
{
    return x11.fate ? x11.fate : WaylandDisplayLost() ? DISPLAY_LOST : 0;
}

// Before it takes a window down, SDL waits for word from the server that
// the window was unmapped. Of a window that another client destroyed that
// word never comes to SDL, so it is put in its place.
void SysLetGoOfWindow(SDL_Window *window)
{
    Display *display;
    Window xwindow;
    x11.letting_go = 1;
    // The word of the window's end may not have been read yet: the answer to
    // a question about it tells.
    if (x11.watched && !x11.fate) {
        XWindowAttributes attributes;
        XGetWindowAttributes(x11.display, x11.watched, &attributes);
    }
    if (x11.fate != WINDOW_GONE || !XWindowOf(window, &display, &xwindow))
        return;
    XEvent unmapped;
    memset(&unmapped, 0, sizeof unmapped);
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = display;
    unmapped.xunmap.event = unmapped.xunmap.window = xwindow;
    XPutBackEvent(display, &unmapped);
}
