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

int SysShowsFrames(void)
{
    return 0;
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

static struct {
    WNDPROC sdl_proc;  // SDL's, which takes every message that ScaledSize does not
    int width, height; // the window's size in units
} sized;

static SIZE FrameAt(HWND hwnd, UINT dpi)
{
    RECT rect = {0, 0, 0, 0};
    AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Before WM_DPICHANGED Windows asks what size the window takes at the new
// density, and suggests a rectangle of that size on the monitor; SDL gives
// the window that rectangle. The answer: the client area at the scale of
// the new density that fits the monitor's work area, with the frame at
// that density.
static LRESULT CALLBACK ScaledSize(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    MONITORINFO monitor = {sizeof monitor, {}, {}, 0};
    if (message != WM_GETDPISCALEDSIZE || !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return CallWindowProcW(sized.sdl_proc, hwnd, message, wparam, lparam);
    UINT dpi = static_cast<UINT>(wparam);
    SIZE frame = FrameAt(hwnd, dpi);
    const RECT &work = monitor.rcWork;
    int scale = FitScale(ScaleForDpi(static_cast<int>(dpi)), sized.width, sized.height,
                         work.right - work.left - frame.cx, work.bottom - work.top - frame.cy);
    SIZE *size = reinterpret_cast<SIZE *>(lparam);
    size->cx = sized.width * scale + frame.cx;
    size->cy = sized.height * scale + frame.cy;
    return TRUE;
}

// At the window's density: on a dense screen the title bar alone can push a
// window whose client area fits past the work area's bottom.
void SysWindowFrame(SDL_Window *window, int width, int height, int *frame_width, int *frame_height)
{
    HWND hwnd = SysWindowHandle(window);
    SIZE frame = hwnd ? FrameAt(hwnd, GetDpiForWindow(hwnd)) : SIZE{0, 0};
    *frame_width = frame.cx;
    *frame_height = frame.cy;
    sized.width = width;
    sized.height = height;
    LONG_PTR own = reinterpret_cast<LONG_PTR>(ScaledSize);
    if (hwnd && GetWindowLongPtrW(hwnd, GWLP_WNDPROC) != own)
        sized.sdl_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, own));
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
