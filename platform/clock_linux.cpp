// The wall clock and the local time.
#include <time.h>

#include "platform/internal.h"
#include "platform/platform.h"

int LocalTime(time_t t, struct tm *out)
{
    return localtime_r(&t, out) ? 0 : -1;
}

int64_t SysWallClockMs(void)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
