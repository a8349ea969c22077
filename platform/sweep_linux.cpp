// The activation sweep's view of the desktop: the program's own window only,
// whatever other clients show.
#include <stdio.h>

#include <SDL.h>

#include "platform/internal.h"
#include "platform/platform.h"

// Handles here are SDL window IDs, with 0 for no window; the sweep hands out that ID, and the
// caption and activation calls answer -1 to any other.
static WindowHandle OwnHandle(void)
{
    return OwnWindow() ? static_cast<WindowHandle>(SDL_GetWindowID(OwnWindow())) : 0;
}

int EnumTopWindows(WindowCallback callback, const void *param)
{
    if (!OwnWindow() || !callback)
        return -1;
    // The callback's result is ignored, as no second window follows.
    callback(OwnHandle(), param);
    return 0;
}

int GetWindowCaption(WindowHandle handle, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    // Emptied before the handle check, so a refused handle still leaves a terminated string.
    buffer[0] = '\0';
    if (!OwnWindow() || handle != OwnHandle())
        return -1;
    snprintf(buffer, size, "%s", OwnWindowTitle());
    return 0;
}

int ActivateWindow(WindowHandle handle)
{
    if (!OwnWindow() || handle != OwnHandle())
        return -1;
    MarkWindowActive();
    return 0;
}
