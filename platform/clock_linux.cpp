// The wall clock, the local time, and the watch on the clock: a timerfd on
// the wall clock, set a year ahead, which the kernel ends early when the
// clock is set or the machine resumes from suspend, and an inotify watch on
// the folder of the zone file, which tells when the machine's zone changes.
// A thread of its own waits on both and turns each such end or change into
// an SDL event, the only kind of wake-up the frame loop's wait knows; the
// minute itself the loop waits for by itself, which keeps to the wall clock
// between sets.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <SDL.h>

#include "platform/internal.h"
#include "platform/platform.h"

static const time_t WATCH_AHEAD_S = 365 * 24 * 3600;

// What an event of the watch tells, in its code.
enum { CLOCK_SET, ZONE_CHANGED };

// What the watch's thread is given; it does not change while the thread runs.
struct ClockWatch {
    int timer; // the timerfd, which never blocks a read
    int quit;  // an eventfd, readable once the thread must end
    int zone;  // an inotify descriptor on the zone file's folder, or -1
    char zone_name[NAME_MAX + 1]; // the zone file's name in that folder
    uint32_t event;
};

static struct {
    uint32_t event; // registered once, kept across starts
    ClockWatch shared;
    SDL_Thread *thread;
    // TZ as the program found it, when it names a zone file: glibc reads the
    // file again only when the variable's text changes.
    char tz[PATH_MAX + 2];
} clk = {0, {-1, -1, -1, "", 0}, nullptr, ""};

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

static void Tell(const ClockWatch &w, int what)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = w.event;
    event.user.code = what;
    SDL_PushEvent(&event);
}

// 1 when the folder's news names the zone file: a new link renamed into
// its place (as timedatectl does it), a link or file made anew, or a file
// written over.
static int ZoneFileChanged(const ClockWatch &w)
{
    alignas(inotify_event) char buffer[4096];
    int changed = 0;
    ssize_t size;
    while ((size = read(w.zone, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < size;) {
            const inotify_event *e = reinterpret_cast<const inotify_event *>(buffer + at);
            changed = changed || (e->len > 0 && strcmp(e->name, w.zone_name) == 0);
            at += static_cast<ssize_t>(sizeof *e + e->len);
        }
    }
    return changed;
}

static int RunWatch(void *data)
{
    const ClockWatch &w = *static_cast<const ClockWatch *>(data);
    for (;;) {
        ArmWatch(w.timer);
        pollfd fds[3] = {{w.timer, POLLIN, 0}, {w.quit, POLLIN, 0}, {w.zone, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            return 0;
        if (fds[1].revents)
            return 0;
        uint64_t expirations;
        if (fds[0].revents && read(w.timer, &expirations, sizeof expirations) < 0 && errno == ECANCELED)
            Tell(w, CLOCK_SET);
        if (fds[2].revents && ZoneFileChanged(w))
            Tell(w, ZONE_CHANGED);
    }
}

// The file glibc takes the zone from, as it finds it: /etc/localtime
// without TZ; the file TZ names, with or without its leading colon, as a
// path or under the zone folder. 0 when TZ holds a rule, which no file
// changes; `by_tz` tells whether TZ named the file.
static int ZoneFile(char *path, size_t size, int *by_tz)
{
    const char *tz = getenv("TZ");
    *by_tz = tz != nullptr;
    if (!tz) {
        snprintf(path, size, "/etc/localtime");
        return 1;
    }
    if (tz[0] == ':')
        tz++;
    const char *folder = getenv("TZDIR");
    if (tz[0] == '/')
        snprintf(path, size, "%s", tz);
    else
        snprintf(path, size, "%s/%s", folder && folder[0] ? folder : "/usr/share/zoneinfo", tz);
    struct stat st;
    return tz[0] != '\0' && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The watch on the zone file's folder, in w.zone; -1 there when TZ holds a
// rule or the folder cannot be watched.
static void WatchZone(ClockWatch *w)
{
    char path[PATH_MAX];
    int by_tz;
    if (!ZoneFile(path, sizeof path, &by_tz))
        return;
    char *slash = strrchr(path, '/');
    snprintf(w->zone_name, sizeof w->zone_name, "%s", slash + 1);
    *slash = '\0';
    w->zone = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w->zone >= 0 &&
        inotify_add_watch(w->zone, path[0] ? path : "/", IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
        close(w->zone);
        w->zone = -1;
    }
    if (by_tz)
        snprintf(clk.tz, sizeof clk.tz, "%s", getenv("TZ"));
}

// glibc reads /etc/localtime again when it changed; a file named by TZ only
// when TZ's text changes, which it does here for a moment. TZ is set while
// it holds a value already, so that glibc replaces only the pointer to its
// text and keeps the old text: any other thread that reads the
// environment meanwhile reads one or the other.
static void ReadZoneAgain(void)
{
    if (clk.tz[0]) {
        setenv("TZ", "UTC0", 1);
        tzset();
        setenv("TZ", clk.tz, 1);
    }
    tzset();
}

static void CloseWatch(void)
{
    if (clk.shared.timer >= 0)
        close(clk.shared.timer);
    if (clk.shared.quit >= 0)
        close(clk.shared.quit);
    if (clk.shared.zone >= 0)
        close(clk.shared.zone);
    clk.shared = ClockWatch{-1, -1, -1, "", 0};
    clk.thread = nullptr;
    clk.tz[0] = '\0';
}

void SysClockStart(void)
{
    if (clk.event == 0)
        clk.event = SDL_RegisterEvents(1);
    if (clk.event == static_cast<uint32_t>(-1))
        return;
    clk.shared = ClockWatch{timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC), eventfd(0, EFD_CLOEXEC), -1,
                            "", clk.event};
    WatchZone(&clk.shared);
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
    if (!clk.thread || event->type != clk.event)
        return 0;
    if (event->user.code == ZONE_CHANGED)
        ReadZoneAgain();
    return 1;
}
