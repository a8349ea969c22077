// The wall clock, the local time, and the timer that wakes the frame loop at
// the turn of its minute: a waitable timer on the system time, whose due
// time Windows moves with the clock. A thread of its own waits on it and
// turns each wake into an SDL event, the only kind of wake-up the frame
// loop's wait knows. Windows tells the window itself when the clock is set
// or the machine resumes, and SDL passes that on as an event too.
#include <time.h>

#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/internal.h"
#include "platform/platform.h"

// 100 ns steps between 1601-01-01, where the system's time counts from, and
// 1970-01-01.
static const int64_t EPOCH_STEPS = 116444736000000000LL;

// What the timer's thread is given; it does not change while the thread runs.
struct TimerThread {
    HANDLE timer;
    HANDLE quit; // set once the thread must end
    uint32_t event;
};

static struct {
    uint32_t event; // registered once, kept across starts
    TimerThread shared;
    SDL_Thread *thread;
} clk = {0, {nullptr, nullptr, 0}, nullptr};

int LocalTime(time_t t, struct tm *out)
{
    return localtime_s(out, &t) == 0 ? 0 : -1;
}

int64_t SysWallClockMs(void)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    int64_t steps = static_cast<int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    return (steps - EPOCH_STEPS) / 10000;
}

static int RunTimer(void *data)
{
    const TimerThread &t = *static_cast<const TimerThread *>(data);
    HANDLE handles[2] = {t.quit, t.timer};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        SDL_Event event;
        SDL_zero(event);
        event.type = t.event;
        SDL_PushEvent(&event);
    }
    return 0;
}

static void CloseTimer(void)
{
    if (clk.shared.timer)
        CloseHandle(clk.shared.timer);
    if (clk.shared.quit)
        CloseHandle(clk.shared.quit);
    clk.shared = TimerThread{nullptr, nullptr, 0};
    clk.thread = nullptr;
}

void SysClockStart(void)
{
    // WM_TIMECHANGE and WM_POWERBROADCAST come as SDL's events of the system.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    if (clk.event == 0)
        clk.event = SDL_RegisterEvents(1);
    if (clk.event == static_cast<uint32_t>(-1))
        return;
    clk.shared = TimerThread{CreateWaitableTimerW(nullptr, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                             clk.event};
    if (clk.shared.timer && clk.shared.quit)
        clk.thread = SDL_CreateThread(RunTimer, "clock", &clk.shared);
    if (!clk.thread)
        CloseTimer();
}

void SysClockEnd(void)
{
    if (clk.thread && SetEvent(clk.shared.quit))
        SDL_WaitThread(clk.thread, nullptr);
    CloseTimer();
}

int SysWakeAt(int64_t wall_ms)
{
    if (!clk.thread)
        return -1;
    LARGE_INTEGER due;
    due.QuadPart = wall_ms * 10000 + EPOCH_STEPS; // positive: an absolute time
    return SetWaitableTimer(clk.shared.timer, &due, 0, nullptr, nullptr, FALSE) ? 0 : -1;
}

int SysClockWasSet(const SDL_Event *event)
{
    if (event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_WINDOWS)
        return 0;
    UINT message = event->syswm.msg->msg.win.msg;
    WPARAM what = event->syswm.msg->msg.win.wParam;
    return message == WM_TIMECHANGE || (message == WM_POWERBROADCAST && what == PBT_APMRESUMEAUTOMATIC);
}
