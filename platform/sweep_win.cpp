// The activation sweep: the top-level windows of this process only.
#include <windows.h>

#include "platform/internal.h"
#include "platform/win.h"
#include "platform/platform.h"

// EnumTopWindows packs the callback and its param into a Sweep on its stack, and VisitWindow gets
// it back through the LPARAM. Captions can be read from any window of this process, but activation
// accepts just the platform's main one.
struct Sweep {
    WindowCallback callback;
    const void *param;
};

static int OwnedByUs(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

static BOOL CALLBACK VisitWindow(HWND window, LPARAM param)
{
    const Sweep *sweep = reinterpret_cast<const Sweep *>(param);
    // A callback result of 0 ends the sweep; other processes' windows are skipped.
    if (OwnedByUs(window))
        return sweep->callback(reinterpret_cast<WindowHandle>(window), sweep->param) != 0;
    return TRUE;
}

int EnumTopWindows(WindowCallback callback, const void *param)
{
    if (!OwnWindow() || !callback)
        return -1;
    Sweep sweep = {callback, param};
    // The result is dropped because a callback that stops early also makes it FALSE.
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&sweep));
    return 0;
}

int GetWindowCaption(WindowHandle handle, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    HWND window = reinterpret_cast<HWND>(handle);
    if (!OwnWindow() || !IsWindow(window) || !OwnedByUs(window))
        return -1;
    GetWindowTextA(window, buffer, size);
    return 0;
}

int ActivateWindow(WindowHandle handle)
{
    if (!OwnWindow() || reinterpret_cast<HWND>(handle) != SysWindowHandle(OwnWindow()))
        return -1;
    MarkWindowActive();
    return 0;
}
