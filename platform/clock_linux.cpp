// The wall clock, the local time, and the timer that wakes the frame loop at
// the turn of its minute: a timerfd on the wall clock, which the kernel also
// ends early when the clock is set or the machine resumes from suspend. A
// thread of its own waits on it and turns each wake into an SDL event, the
// only kind of wake-up the frame loop's wait knows.
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <SDL.h>

#include "platform/internal.h"
#include "platform/platform.h"

enum { CLOCK_TIME, CLOCK_SET }; // the events' codes

// What the timer's thread is given; it does not change while the thread runs.
struct TimerThread {
    int timer; // the timerfd, which never blocks a read
    int quit;  // an eventfd, readable once the thread must end
    uint32_t event;
};

static struct {
    uint32_t event; // registered once, kept across starts
    TimerThread shared;
    SDL_Thread *thread;
} clk = {0, {-1, -1, 0}, nullptr};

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

static int RunTimer(void *data)
{
    const TimerThread &t = *static_cast<const TimerThread *>(data);
    for (;;) {
        pollfd fds[2] = {{t.timer, POLLIN, 0}, {t.quit, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (fds[1].revents)
            return 0;
        uint64_t expirations;
        ssize_t got = read(t.timer, &expirations, sizeof expirations);
        // EAGAIN: the loop armed the timer anew since the poll.
        if (got < 0 && errno != ECANCELED)
            continue;
        SDL_Event event;
        SDL_zero(event);
        event.type = t.event;
        event.user.code = got < 0 ? CLOCK_SET : CLOCK_TIME;
        SDL_PushEvent(&event);
    }
}

static void CloseTimer(void)
{
    if (clk.shared.timer >= 0)
        close(clk.shared.timer);
    if (clk.shared.quit >= 0)
        close(clk.shared.quit);
    clk.shared = TimerThread{-1, -1, 0};
    clk.thread = nullptr;
}

void SysClockStart(void)
{
    if (clk.event == 0)
        clk.event = SDL_RegisterEvents(1);
    if (clk.event == static_cast<uint32_t>(-1))
        return;
    clk.shared = TimerThread{timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC), eventfd(0, EFD_CLOEXEC),
                             clk.event};
    if (clk.shared.timer >= 0 && clk.shared.quit >= 0)
        clk.thread = SDL_CreateThread(RunTimer, "clock", &clk.shared);
    if (!clk.thread)
        CloseTimer();
}

void SysClockEnd(void)
{
    uint64_t one = 1;
    if (clk.thread && write(clk.shared.quit, &one, sizeof one) == sizeof one)
        SDL_WaitThread(clk.thread, nullptr);
    CloseTimer();
}

int SysWakeAt(int64_t wall_ms)
{
    if (!clk.thread)
        return -1;
    itimerspec at = {};
    at.it_value.tv_sec = static_cast<time_t>(wall_ms / 1000);
    at.it_value.tv_nsec = static_cast<long>(wall_ms % 1000) * 1000000;
    return timerfd_settime(clk.shared.timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) == 0 ? 0
                                                                                                            : -1;
}

int SysClockWasSet(const SDL_Event *event)
{
    return clk.thread && event->type == clk.event && event->user.code == CLOCK_SET;
}
