// What wayland.cpp offers the other Linux files of the platform: the window
// natively on a Wayland compositor.
#ifndef PLATFORM_WAYLAND_H
#define PLATFORM_WAYLAND_H

struct SDL_Window;

// 1 when the window goes natively to Wayland: asked for with
// VARNELLO_VIDEO=wayland, or a Wayland display is named and, unless
// `x_display` is 0, no X display is.
int WaylandWanted(int x_display);
// Asks the compositor whether it has what the window needs and points SDL at
// it. -1, said in one line, when it cannot be used.
int WaylandPrepareVideo(void);
// The compositor's display in one spelling, for the one-copy guard; null
// unless SDL's video runs natively on Wayland.
const char *WaylandDisplayKey(void);
// For a native window the largest whole-number scale of the compositor's
// outputs, as WaylandPrepareVideo found it at start; 1 for any other window.
int WaylandWindowScale(SDL_Window *window);
// -1 for a window that is not a native Wayland one.
int WaylandRequestAttention(SDL_Window *window, int on);
// The compositor keeps the screen lit and the session from going idle
// while the window shows, until it is turned off; -1 for a window that is
// not a native Wayland one or a compositor that cannot.
int WaylandKeepScreenLit(SDL_Window *window, int on);

#endif
