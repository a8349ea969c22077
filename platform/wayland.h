// What wayland.cpp offers the other Linux files of the platform: the window
// natively on a Wayland compositor.
#ifndef PLATFORM_WAYLAND_H
#define PLATFORM_WAYLAND_H

struct SDL_Window;
union SDL_Event;

// 1 when the window goes natively to Wayland: asked for with
// VARNELLO_VIDEO=wayland, or a Wayland display is named and, unless
// `x_display` is 0, no X display is.
int WaylandWanted(int x_display);
// Asks the compositor whether it has what the window needs and points SDL at
// it. -1, said in one line, when it cannot be used.
int WaylandPrepareVideo(void);
// The Wayland display in one spelling, for the one-copy guard: the one
// WAYLAND_DISPLAY names, however the window is drawn, or the one SDL's
// video runs on natively; null when there is neither.
const char *WaylandDisplayKey(void);
// For a native window the whole-number scale of the outputs it is on (the
// largest when it spans several; before it shows, the largest of all); 1
// for any other window.
int WaylandWindowScale(SDL_Window *window);
// 1 for the event that tells that the native window's scale changed.
int WaylandScaleEvent(const SDL_Event *event);
// 1 once the connection of a native window to the compositor has failed:
// the compositor ended or cut it.
int WaylandDisplayLost(void);
// -1 for a window that is not a native Wayland one.
int WaylandRequestAttention(SDL_Window *window, int on);
// The compositor keeps the screen lit and the session from going idle
// while the window shows, until it is turned off; -1 for a window that is
// not a native Wayland one or a compositor that cannot.
int WaylandKeepScreenLit(SDL_Window *window, int on);

#endif
