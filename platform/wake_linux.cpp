// The machine woken from sleep for the alarm: the kernel wakes it for a
// timer on CLOCK_REALTIME_ALARM, which only a holder of CAP_WAKE_ALARM may
// set. The clock holds no capability: its helper, varnello-wake beside the
// executable, holds the timer, and the package gives the capability to it
// alone. The clock writes it the second on a socket that is its standard
// input, and closes the socket to end it. A helper that cannot set the
// timer says why in one line and ends; the alarm rings as before while the
// machine is awake.
//
// Starting a program takes some milliseconds on a loaded machine: a thread
// of its own starts each helper and waits for its end, so that the frame
// loop never waits and no helper is left a zombie. The second written
// before the helper runs waits in the socket.
#include <errno.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <SDL.h>

#include "platform/internal.h"
#include "platform/platform.h"

// What a helper's thread is given, and owns from then on: the environment
// too, taken on the frame loop's thread, which may set TZ meanwhile.
struct Helper {
    int input; // the helper's end of the socket
    char path[PATH_MAX];
    std::vector<std::string> env;
};

static struct {
    time_t when; // the second last asked for; 0 for none
    int socket;  // the clock's end of the running helper's input, or -1
} wake = {0, -1};

static int RunHelper(void *data)
{
    Helper *helper = static_cast<Helper *>(data);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, helper->input, 0);
    char *argv[] = {helper->path, nullptr};
    std::vector<char *> env;
    for (std::string &variable : helper->env)
        env.push_back(&variable[0]);
    env.push_back(nullptr);
    pid_t pid;
    int r = posix_spawn(&pid, helper->path, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(helper->input);
    if (r != 0)
        LogLine("cannot wake the machine from sleep: %s: %s", helper->path, strerror(r));
    while (r == 0 && waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    delete helper;
    return 0;
}

static int StartHelper(void)
{
    Helper *helper = new Helper;
    ssize_t length = readlink("/proc/self/exe", helper->path, sizeof helper->path - sizeof "/varnello-wake");
    char *slash = length > 0 ? static_cast<char *>(memrchr(helper->path, '/', static_cast<size_t>(length))) : nullptr;
    int ends[2];
    if (!slash || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        LogLine("cannot wake the machine from sleep: %s", slash ? strerror(errno) : "cannot find the program's folder");
        delete helper;
        return -1;
    }
    strcpy(slash, "/varnello-wake");
    helper->input = ends[1];
    for (char **variable = environ; *variable; variable++)
        helper->env.push_back(*variable);
    SDL_Thread *thread = SDL_CreateThread(RunHelper, "wake", helper);
    if (!thread) {
        LogLine("cannot wake the machine from sleep: %s", SDL_GetError());
        close(ends[0]);
        close(ends[1]);
        delete helper;
        return -1;
    }
    SDL_DetachThread(thread);
    wake.socket = ends[0];
    return 0;
}

static void EndHelper(void)
{
    if (wake.socket >= 0)
        close(wake.socket);
    wake.socket = -1;
}

int PrepareWake(time_t when)
{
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
