// The window's place on the Windows desktop: its class, icon, flashing and
// the density of its monitor.
#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/internal.h"
#include "platform/win.h"
#include "platform/platform.h"

static const int ICON_GROUP = 1001;

// The window class takes the title as its name, by which a second copy
// finds the window to bring forward; the icon of the class is the
// executable's own group.
int SysPrepareVideo(const char *title, int fallback)
{
    if (fallback)
        return -1;
    SDL_RegisterApp(title, 0, GetModuleHandleA(nullptr));
    return 0;
}

// SDL's window surface shows the frames.
int SysStartFrames(SDL_Window *, int, int)
{
    return 0;
}

int SysShowFrame(const unsigned char *, int, int, int)
{
    return -1;
}

void SysEndFrames(void) {}

int SysWindowInUnits(SDL_Window *)
{
    return 0;
}

HWND SysWindowHandle(SDL_Window *window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return window && SDL_GetWindowWMInfo(window, &info) ? info.info.win.window : nullptr;
}

void SysSetWindowIcon(SDL_Window *window)
{
    HWND hwnd = SysWindowHandle(window);
    HINSTANCE self = GetModuleHandleA(nullptr);
    const struct {
        WPARAM which;
        int metric_x, metric_y;
    } SIZES[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (const auto &s : SIZES) {
        HANDLE icon = LoadImageA(self, MAKEINTRESOURCEA(ICON_GROUP), IMAGE_ICON, GetSystemMetrics(s.metric_x),
                                 GetSystemMetrics(s.metric_y), 0);
        if (hwnd && icon)
            SendMessageA(hwnd, WM_SETICON, s.which, reinterpret_cast<LPARAM>(icon));
    }
}

int SysRequestAttention(SDL_Window *own, int on)
{
    HWND window = SysWindowHandle(own);
    if (!window)
        return -1;
    DWORD how = on ? FLASHW_ALL | FLASHW_TIMER : FLASHW_STOP;
    FLASHWINFO flash = {sizeof flash, window, how, 0, 0};
    FlashWindowEx(&flash);
    return 0;
}

// The manifest declares the program aware of each monitor's density, so the
// window has its monitor's own. SDL passes Windows' messages on as events
// only when asked; WM_DPICHANGED comes when the window moves to a monitor
// of another density, or the user sets another.
int SysWindowScale(SDL_Window *window)
{
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    HWND hwnd = SysWindowHandle(window);
    return hwnd ? ScaleForDpi(static_cast<int>(GetDpiForWindow(hwnd))) : 1;
}

int SysScaleEvent(const SDL_Event *event)
{
    return event->type == SDL_SYSWMEVENT && event->syswm.msg->subsystem == SDL_SYSWM_WINDOWS &&
           event->syswm.msg->msg.win.msg == WM_DPICHANGED;
}

// Only the thread that made a window can destroy it on Windows: no other
// program takes it away.
void SysWatchWindow(SDL_Window *)
{
}

void SysWindowEvent(const SDL_Event *)
{
}

int SysWindowFate(void)
{
    return 0;
}

void SysLetGoOfWindow(SDL_Window *)
{
}
