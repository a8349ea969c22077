// The machine woken from sleep for the alarm: a waitable timer that asks to
// resume the system when it falls due. The power plan decides whether it
// does; where the machine cannot resume for a timer, one line says so.
#include <windows.h>

#include "platform/internal.h"
#include "platform/platform.h"

static struct {
    time_t when;
    HANDLE timer;
    bool told;
} wake;

int PrepareWake(time_t when)
{
    if (when == wake.when)
        return 0;
    wake.when = when;
    if (!wake.timer)
        wake.timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (!wake.timer) {
        LogLine("cannot wake the machine from sleep: no timer (error %lu)", GetLastError());
        return -1;
    }
    if (when == 0)
        return CancelWaitableTimer(wake.timer) ? 0 : -1;
    // 100 ns steps since 1601-01-01, in UTC: a positive time is absolute.
    LARGE_INTEGER due;
    due.QuadPart = (static_cast<LONGLONG>(when) + 11644473600LL) * 10000000LL;
    SetLastError(0);
    BOOL set = SetWaitableTimer(wake.timer, &due, 0, nullptr, nullptr, TRUE);
    if (!set || GetLastError() == ERROR_NOT_SUPPORTED) {
        if (!wake.told)
            LogLine("cannot wake the machine from sleep: the system cannot resume for a timer (error %lu)",
                    GetLastError());
        wake.told = true;
        return -1;
    }
    return 0;
}
