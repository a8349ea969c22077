// The machine woken from sleep for the alarm: the kernel wakes it for a
// timer on CLOCK_REALTIME_ALARM, which only a holder of CAP_WAKE_ALARM may
// set. The clock holds no capability: its helper, varnello-wake beside the
// executable, holds the timer, and the package gives the capability to it
// alone. The clock writes it the second on a socket that is its standard
// input, and closes the socket to end it. A helper that cannot set the
// timer says why in one line and ends; the alarm rings as before while the
// machine is awake.
#include <errno.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/internal.h"
#include "platform/platform.h"

static struct {
    time_t when;   // the second last asked for; 0 for none
    pid_t helper;  // running, or ended and not yet waited for; 0 for none
    int socket;    // the clock's end of the helper's input, or -1
} wake = {0, 0, -1};

static void EndHelper(void)
{
    if (wake.socket >= 0)
        close(wake.socket);
    wake.socket = -1;
}

// A helper that ended is waited for at the next call, so that none is left
// a zombie for long; `block` before another starts: a helper ends as soon
// as it reads the end of its input, which came a frame or more before.
static void Reap(int block)
{
    if (wake.helper > 0 && waitpid(wake.helper, nullptr, block ? 0 : WNOHANG) != 0)
        wake.helper = 0;
}

static int StartHelper(void)
{
    Reap(1);
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - sizeof "/varnello-wake");
    char *slash = length > 0 ? static_cast<char *>(memrchr(path, '/', static_cast<size_t>(length))) : nullptr;
    if (!slash) {
        LogLine("cannot wake the machine from sleep: cannot find the program's folder");
        return -1;
    }
    strcpy(slash, "/varnello-wake");
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        LogLine("cannot wake the machine from sleep: %s", strerror(errno));
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    char *argv[] = {path, nullptr};
    pid_t pid;
    int r = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (r != 0) {
        close(ends[0]);
        LogLine("cannot wake the machine from sleep: %s: %s", path, strerror(r));
        return -1;
    }
    wake.helper = pid;
    wake.socket = ends[0];
    return 0;
}

int PrepareWake(time_t when)
{
    Reap(0);
    if (when == wake.when)
        return 0;
    wake.when = when;
    if (when == 0) {
        EndHelper();
        return 0;
    }
    if (wake.socket < 0 && StartHelper() != 0)
        return -1;
    char line[32];
    int size = snprintf(line, sizeof line, "%lld\n", static_cast<long long>(when));
    // A helper that ended has said why already.
    if (send(wake.socket, line, static_cast<size_t>(size), MSG_NOSIGNAL) != size) {
        EndHelper();
        return -1;
    }
    return 0;
}
