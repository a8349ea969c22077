// One copy per desktop session.
#include <stdio.h>

#include <windows.h>

#include "platform/internal.h"

static HANDLE guard_mutex;

// A named mutex of the desktop session: taken atomically, so that two copies
// started together leave one, and released by the system however the
// process ends.
int SysTakeGuard(const char *title)
{
    char name[300];
    snprintf(name, sizeof name, "Local\\%s", title);
    for (char *c = name + 6; *c; c++)
        if (*c == '\\')
            *c = '/';
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    if (!mutex)
        return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return -1;
    }
    guard_mutex = mutex;
    return 0;
}

// A second copy only ends here: the window class of the first is enough to
// tell, and nothing asks the first to come forward.
uint32_t SysRaiseEvent(void)
{
    return 0;
}

void SysReleaseGuard(void)
{
    if (guard_mutex)
        CloseHandle(guard_mutex);
    guard_mutex = nullptr;
}
