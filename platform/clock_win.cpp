// The wall clock, the local time, and the watch on the clock: Windows tells
// the window itself when the clock or the time zone is set (WM_TIMECHANGE)
// or the machine resumes from suspend (WM_POWERBROADCAST), and SDL passes
// that on as an event, which wakes the frame loop's wait.
#include <time.h>

#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/internal.h"
#include "platform/platform.h"

int LocalTime(time_t t, struct tm *out)
{
    return localtime_s(out, &t) == 0 ? 0 : -1;
}

int64_t SysWallClockMs(void)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // 100 ns steps since 1601-01-01.
    int64_t steps = static_cast<int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    return steps / 10000 - 11644473600000LL;
}

void SysClockStart(void)
{
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// The messages come to the window, which goes with SDL's video.
void SysClockEnd(void) {}

int SysClockWatched(void)
{
    return 1;
}

int SysClockWasSet(const SDL_Event *event)
{
    if (event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_WINDOWS)
        return 0;
    UINT message = event->syswm.msg->msg.win.msg;
    // The C runtime reads the zone once, until asked again.
    if (message == WM_TIMECHANGE)
        _tzset();
    return message == WM_TIMECHANGE ||
           (message == WM_POWERBROADCAST && event->syswm.msg->msg.win.wParam == PBT_APMRESUMEAUTOMATIC);
}
