/*
 * Hands APP_TITLE through EnumTopWindows to the callback, which searches the caption for it.
 */
#include <string.h>

#include "app/app.h"
#include "core/state.h"

int ActivateTitledWindow(WindowHandle window, const void *key)
{
    char caption[256];
    // Keeps strstr on a terminated string even if no caption is written.
    memset(caption, 0, sizeof caption);
    GetWindowCaption(window, caption, sizeof caption);
    if (strstr(caption, static_cast<const char *>(key)))
        ActivateWindow(window);
    return 1;
}

void Sweep(void)
{
    EnumTopWindows(ActivateTitledWindow, APP_TITLE);
}
