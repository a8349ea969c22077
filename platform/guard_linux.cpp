// One copy per user and display: a lock that no other account can hold, and
// a socket beside it through which a second copy asks the first to come
// forward.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include <SDL.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "platform/wayland.h"

// How long the raise listener waits for the request of a peer it accepted.
static const int REQUEST_WAIT_MS = 250;
static const char RAISE_REQUEST[] = "raise";

static struct {
    int lock = -1;
    int listener = -1;
    pthread_t thread;
    std::string socket_path;
    uint32_t raise_event;
} guard;

// The folder at `name` under the open folder `at` (or the path `name`),
// made private when `make` and missing, if it is the user's and no one else
// may write to it: then an open descriptor of it, else -1. A link is
// followed: in a folder that only the user may write to, only the user
// made it. Copies started at once may make it at once: one makes it, and
// the others open it.
static int OwnFolderAt(int at, const char *name, bool make)
{
    int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make && (mkdirat(at, name, 0700) == 0 || errno == EEXIST))
        fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folder;
    if (fd >= 0 && (fstat(fd, &folder) != 0 || folder.st_uid != getuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The account's home as the password database gives it: HOME is the
// environment's to say, and a copy started with another HOME is still the
// same user on the same display.
static std::string HomeFolder(void)
{
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

// A folder that no other account can make, fill or swap, whatever the
// environment says of runtime folders: the user's /run/user/<uid>, which
// the system makes for each user with a session; otherwise
// .local/state/varnello in the account's home, made private when missing,
// with each folder from the home down the user's own. Empty when neither
// will do.
static std::string GuardFolder(void)
{
    std::string runtime = "/run/user/" + std::to_string(getuid());
    int fd = OwnFolderAt(AT_FDCWD, runtime.c_str(), false);
    if (fd >= 0) {
        close(fd);
        return runtime;
    }
    std::string folder = HomeFolder();
    fd = folder.empty() ? -1 : OwnFolderAt(AT_FDCWD, folder.c_str(), false);
    for (const char *below : {".local", "state", PROGRAM_NAME}) {
        int next = fd < 0 ? -1 : OwnFolderAt(fd, below, true);
        if (fd >= 0)
            close(fd);
        fd = next;
        folder = folder + "/" + below;
    }
    if (fd < 0)
        return "";
    close(fd);
    return folder;
}

// Letters, digits and "-._:" as they are, any other byte as %XX: safe as a
// file name, and no two texts give the same name.
static void AppendSafe(std::string *name, const std::string &text)
{
    static const char PLAIN[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._:";
    static const char HEX[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (strchr(PLAIN, c)) {
            *name += static_cast<char>(c);
        } else {
            *name += '%';
            *name += HEX[c >> 4];
            *name += HEX[c & 15];
        }
    }
}

// One name for each X display however it is spelt: the host ("unix" is
// the local one, as no host is) and the display number, without a screen
// number. Anything without a colon stays as it is.
static std::string DisplayKey(const std::string &display)
{
    size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return display;
    std::string host = display.substr(0, colon);
    std::string number = display.substr(colon + 1);
    return (host == "unix" ? "" : host) + ":" + number.substr(0, number.find('.'));
}

void TestDisplayKey(const char *display, char *out, size_t size)
{
    snprintf(out, size, "%s", DisplayKey(display).c_str());
}

// A Wayland session names its display whether the window is drawn there
// natively or through Xwayland, so that one copy runs per session either
// way; only without one does the X display name it.
static std::string GuardName(const char *title)
{
    const char *env = getenv("DISPLAY");
    const char *wayland = WaylandDisplayKey();
    std::string display = wayland ? wayland : DisplayKey(env ? env : "");
    std::string name;
    AppendSafe(&name, title);
    name += '@';
    AppendSafe(&name, display);
    return name;
}

static bool SocketAddress(const std::string &path, sockaddr_un *address)
{
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path)
        return false;
    memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

static bool FromOwnUser(int peer)
{
    ucred credentials;
    socklen_t size = sizeof credentials;
    return getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

static bool ReadRaiseRequest(int peer)
{
    timeval wait = {0, REQUEST_WAIT_MS * 1000};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char request[sizeof RAISE_REQUEST - 1];
    return recv(peer, request, sizeof request, MSG_WAITALL) == static_cast<ssize_t>(sizeof request) &&
           memcmp(request, RAISE_REQUEST, sizeof request) == 0;
}

// Beside the frame loop: a request from one of the user's own processes
// becomes an SDL event, which also wakes a frame loop that waits for events.
static void *ServeRaiseRequests(void *)
{
    for (;;) {
        int peer = accept4(guard.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (peer < 0)
            return nullptr; // SysReleaseGuard shut the socket down
        if (FromOwnUser(peer) && ReadRaiseRequest(peer)) {
            SDL_Event event;
            SDL_zero(event);
            event.type = guard.raise_event;
            SDL_PushEvent(&event);
        }
        close(peer);
    }
}

// Only the holder of the lock gets here, so the socket file it replaces is
// one that a killed copy left behind. Without it the clock runs all the
// same; a second copy then only ends.
static void ListenForRaiseRequests(void)
{
    if (guard.raise_event == 0)
        guard.raise_event = SDL_RegisterEvents(1);
    sockaddr_un address;
    if (guard.raise_event == static_cast<uint32_t>(-1) || !SocketAddress(guard.socket_path, &address))
        return;
    unlink(guard.socket_path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return;
    }
    guard.listener = fd;
    if (pthread_create(&guard.thread, nullptr, ServeRaiseRequests, nullptr) != 0) {
        close(fd);
        guard.listener = -1;
    }
}

// Never waits: a copy that hangs cannot hang the one that asks it.
static void AskToRaise(const std::string &socket_path)
{
    sockaddr_un address;
    if (!SocketAddress(socket_path, &address))
        return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        send(fd, RAISE_REQUEST, sizeof RAISE_REQUEST - 1, MSG_NOSIGNAL);
    close(fd);
}

// An exclusive flock on a file in a folder only the user can write to: no
// other account can hold it, and the system lets go of it however the
// holder ends. The holder then takes requests to raise its window.
int SysTakeGuard(const char *title)
{
    std::string folder = GuardFolder();
    if (folder.empty()) {
        LogLine("found no folder of this user's own for the one-copy guard; running without one");
        return 0;
    }
    std::string path = folder + "/" + GuardName(title);
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        guard.lock = fd;
        guard.socket_path = path + ".sock";
        ListenForRaiseRequests();
        return 0;
    }
    if (fd >= 0 && errno == EWOULDBLOCK) {
        AskToRaise(path + ".sock");
        LogLine("already running on this display");
    } else {
        LogLine("cannot take the one-copy guard %s.lock: %s", path.c_str(), strerror(errno));
    }
    if (fd >= 0)
        close(fd);
    return -1;
}

uint32_t SysRaiseEvent(void)
{
    return guard.raise_event;
}

void SysReleaseGuard(void)
{
    if (guard.listener >= 0) {
        shutdown(guard.listener, SHUT_RDWR);
        pthread_join(guard.thread, nullptr);
        close(guard.listener);
        unlink(guard.socket_path.c_str());
        guard.listener = -1;
    }
    if (guard.lock >= 0)
        close(guard.lock);
    guard.lock = -1;
}
