// The wall clock, the local time, and the watch on the clock: a timerfd on
// the wall clock, set a year ahead, which the kernel ends early when the
// clock is set or the machine resumes from suspend. A thread of its own
// waits on it and turns each such end into an SDL event, the only kind of
// wake-up the frame loop's wait knows; the minute itself the loop waits
// for by itself, which keeps to the wall clock between sets.
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <SDL.h>

#include "platform/internal.h"
#include "platform/platform.h"

static const time_t WATCH_AHEAD_S = 365 * 24 * 3600;

// What the watch's thread is given; it does not change while the thread runs.
struct ClockWatch {
    int timer; // the timerfd, which never blocks a read
    int quit;  // an eventfd, readable once the thread must end
    uint32_t event;
};

static struct {
    uint32_t event; // registered once, kept across starts
    ClockWatch shared;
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

// The kernel ends the timer early only while it is armed on the clock as
// it stands: after each end, again.
static void ArmWatch(int timer)
{
    itimerspec ahead = {};
    ahead.it_value.tv_sec = time(nullptr) + WATCH_AHEAD_S;
    timerfd_settime(timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &ahead, nullptr);
}

static int RunWatch(void *data)
{
    const ClockWatch &w = *static_cast<const ClockWatch *>(data);
    for (;;) {
        ArmWatch(w.timer);
        pollfd fds[2] = {{w.timer, POLLIN, 0}, {w.quit, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return 0;
        if (fds[1].revents)
            return 0;
        uint64_t expirations;
        if (read(w.timer, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
            SDL_Event event;
            SDL_zero(event);
            event.type = w.event;
            SDL_PushEvent(&event);
        }
    }
}

static void CloseWatch(void)
{
    if (clk.shared.timer >= 0)
        close(clk.shared.timer);
    if (clk.shared.quit >= 0)
        close(clk.shared.quit);
    clk.shared = ClockWatch{-1, -1, 0};
    clk.thread = nullptr;
}

void SysClockStart(void)
{
    if (clk.event == 0)
        clk.event = SDL_RegisterEvents(1);
    if (clk.event == static_cast<uint32_t>(-1))
        return;
    clk.shared = ClockWatch{timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC), eventfd(0, EFD_CLOEXEC),
                            clk.event};
    if (clk.shared.timer >= 0 && clk.shared.quit >= 0)
        clk.thread = SDL_CreateThread(RunWatch, "clock", &clk.shared);
    if (!clk.thread)
        CloseWatch();
}

void SysClockEnd(void)
{
    uint64_t one = 1;
    if (clk.thread && write(clk.shared.quit, &one, sizeof one) == sizeof one)
        SDL_WaitThread(clk.thread, nullptr);
    CloseWatch();
}

int SysClockWatched(void)
{
    return clk.thread != nullptr;
}

int SysClockWasSet(const SDL_Event *event)
{
    return clk.thread && event->type == clk.event;
}
