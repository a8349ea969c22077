// varnello-wake: has the kernel wake the machine from sleep at the wall-clock
// second that the clock writes on its standard input, one decimal number a
// line, and ends at the end of that input. The timer is on
// CLOCK_REALTIME_ALARM, which takes CAP_WAKE_ALARM: the package gives that
// to this small program alone, so that the clock never runs with it. It
// takes nothing else: a line that is not a second within the next day and
// an hour (a local day may have 25 hours) ends it, with no timer left.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static const time_t MOST_AHEAD_S = 25 * 3600;

static void Say(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("varnello: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

// The second on `line`, or -1 when it is anything but digits and its end.
static time_t Second(const char *line)
{
    size_t digits = strspn(line, "0123456789");
    if (digits == 0 || digits > 12 || strcmp(line + digits, "\n") != 0)
        return -1;
    return static_cast<time_t>(strtoll(line, nullptr, 10));
}

int main(void)
{
    int timer = -1;
    char line[32];
    while (fgets(line, sizeof line, stdin)) {
        time_t when = Second(line);
        time_t now = time(nullptr);
        const char *refused = when < 0             ? "not a time"
                              : when <= now          ? "past"
                              : when - now > MOST_AHEAD_S ? "more than a day ahead"
                                                     : nullptr;
        if (refused) {
            Say("cannot wake the machine from sleep: the time asked for is %s", refused);
            return 2;
        }
        if (timer < 0)
            timer = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
        if (timer < 0) {
            Say("cannot wake the machine from sleep: %s", strerror(errno));
            return 1;
        }
        itimerspec at = {};
        at.it_value.tv_sec = when;
        if (timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
            Say("cannot wake the machine from sleep: %s", strerror(errno));
            return 1;
        }
    }
    return 0;
}
