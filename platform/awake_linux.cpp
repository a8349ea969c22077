// The ringing alarm keeps the screen lit and the machine awake: the display
// server or compositor keeps the screen on (x11.cpp, wayland.cpp), and
// logind, where it runs, holds off sleep and idle for as long as the file
// descriptor of its inhibitor stays open.
//
// The call to logind goes over the system bus, which may be slow or hung:
// each hold has a thread of its own that asks, keeps the inhibitor while
// the ring lasts and closes it when the frame loop closes its end of a
// pipe. The frame loop never waits for the thread.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <SDL.h>
#include <systemd/sd-bus.h>

#include "platform/internal.h"

static const uint64_t CALL_TIMEOUT_US = 5 * 1000 * 1000;

// What a hold's thread is given, and owns from then on. The bus is opened
// on the frame loop's thread, as opening it reads the environment, which
// that thread may change (TZ); the call that may wait is the thread's.
struct Hold {
    int release; // the read end of the pipe: readable at its end when the ring ends
    sd_bus *bus; // the system bus, or null when there is none
};

static int release = -1; // the write end of the running hold's pipe, or -1

// The inhibitor's file descriptor, or -1 when logind does not run or
// refuses (said in one line).
static int Inhibit(sd_bus *bus)
{
    sd_bus_message *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int fd = -1;
    if (!bus)
        return -1;
    int r = sd_bus_set_method_call_timeout(bus, CALL_TIMEOUT_US);
    if (r >= 0)
        r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep:idle",
                               DISPLAY_NAME, "The alarm rings", "block");
    int got;
    if (r >= 0 && sd_bus_message_read(reply, "h", &got) >= 0)
        fd = fcntl(got, F_DUPFD_CLOEXEC, 3);
    // No system bus, or no logind on it: there is nothing to hold off.
    bool absent = r == -ENOENT || r == -ECONNREFUSED || r == -ENOTCONN || sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                  sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
    if (r < 0 && !absent)
        LogLine("cannot keep the machine from sleeping while the alarm rings: %s",
                error.message ? error.message : strerror(-r));
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return fd;
}

static int RunHold(void *data)
{
    Hold hold = *static_cast<Hold *>(data);
    delete static_cast<Hold *>(data);
    int inhibitor = Inhibit(hold.bus);
    pollfd ended = {hold.release, POLLIN, 0};
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    if (inhibitor >= 0)
        close(inhibitor);
    close(hold.release);
    return 0;
}

static void HoldSleep(void)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        bus = nullptr;
    Hold *hold = new Hold{ends[0], bus};
    SDL_Thread *thread = SDL_CreateThread(RunHold, "awake", hold);
    if (!thread) {
        sd_bus_unref(bus);
        delete hold;
        close(ends[0]);
        close(ends[1]);
        return;
    }
    SDL_DetachThread(thread);
    release = ends[1];
}

static void ReleaseSleep(void)
{
    if (release >= 0)
        close(release);
    release = -1;
}

int SysKeepAwake(SDL_Window *window, int was, int level)
{
    if (level == AWAKE_RINGING && release < 0)
        HoldSleep();
    if (level != AWAKE_RINGING)
        ReleaseSleep();
    return SysKeepScreenLit(window, was, level);
}
