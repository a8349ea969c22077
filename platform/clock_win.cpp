// The wall clock and the local time.
#include <time.h>

#include <windows.h>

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
