// What the platform does differently on Linux: the X display, the guard that
// keeps a second copy from starting and brings the first one forward, the
// window's class, icon and urgency, the font, the windows the sweep sees,
// local time and files.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <alsa/asoundlib.h>
#include <fontconfig/fontconfig.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

// The PNG files of icon group 1001, largest first, built into the executable
// by the icon object; programs that link only the platform carry no icon.
struct IconImage {
    const unsigned char *png;
    unsigned size;
};
extern const IconImage ICON_1001[5] __attribute__((weak));

// ---- the guard: one copy per user and display

// Folder names tried under $TMPDIR (or /tmp) when there is no private
// runtime folder: varnello-<uid>, then varnello-<uid>.1 and on, for names
// that another account took first.
static const int FALLBACK_NAMES = 100;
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

// A folder only the user can write to: a folder itself, not a symbolic
// link, owned by the user and without any of the `forbidden` mode bits.
static bool OwnFolder(const std::string &path, mode_t forbidden)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat folder;
    bool own = fstat(fd, &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == getuid() &&
               (folder.st_mode & forbidden) == 0;
    close(fd);
    return own;
}

// $XDG_RUNTIME_DIR when it is the user's own; otherwise a folder of the
// user's under $TMPDIR or /tmp. A name that is not the user's own private
// folder is passed over, never used; a folder the user already has wins
// over making one, so that every copy settles on the same folder even
// after another account gave up a name it held. Empty when none will do.
static std::string GuardFolder(void)
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && OwnFolder(runtime, S_IWGRP | S_IWOTH))
        return runtime;
    const char *tmp = getenv("TMPDIR");
    std::string base = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/varnello-" + std::to_string(getuid());
    for (int make = 0; make <= 1; make++)
        for (int n = 0; n < FALLBACK_NAMES; n++) {
            std::string folder = n == 0 ? base : base + "." + std::to_string(n);
            if (make)
                mkdir(folder.c_str(), 0700);
            if (OwnFolder(folder, S_IRWXG | S_IRWXO))
                return folder;
        }
    return "";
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

// "<title>@<display>", where ":1.0" and ":1" are the same display.
static std::string GuardName(const char *title)
{
    const char *env = getenv("DISPLAY");
    std::string display = env ? env : "";
    size_t colon = display.rfind(':');
    size_t dot = colon == std::string::npos ? colon : display.find('.', colon);
    if (dot != std::string::npos)
        display.erase(dot);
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
        LogLine("found no folder of this user's own for the one-copy guard");
        return -1;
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

// Xlib's own handler ends the process with status 1 at any error. SDL passes
// each error on to the handler it found when it opened the display, and puts
// that one back before closing its connections. The wake-up that SDL sends
// its window over a second connection can reach the server after a close
// has destroyed the window: that error is expected and dropped. Any other is
// told, and the clock runs on.
static int OnXError(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    LogLine("X error: %s (request %d)", text, error->request_code);
    return 0;
}

// The driver is asked for by name, so that without an X display SDL fails
// instead of quietly picking its invisible offscreen driver. The desktop
// entry names the window's class in StartupWMClass; SDL reads it when its
// video starts.
void SysPrepareVideo(const char *)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    setenv("SDL_VIDEO_X11_WMCLASS", VARNELLO_APP_ID, 1);
    XSetErrorHandler(OnXError);
}

static bool XWindowOf(SDL_Window *window, Display **display, Window *xwindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

// _NET_WM_ICON holds every size, so that the desktop picks the one it
// shows; SDL_SetWindowIcon would set one.
void SysSetWindowIcon(SDL_Window *window)
{
    Display *display;
    Window xwindow;
    if (!ICON_1001 || !XWindowOf(window, &display, &xwindow))
        return;
    std::vector<unsigned long> icons; // Xlib's 32-bit property items are longs
    for (const IconImage &image : ICON_1001) {
        RgbaImage icon;
        if (DecodeImage(image.png, image.size, &icon) != 0)
            continue;
        icons.push_back(icon.width);
        icons.push_back(icon.height);
        for (int i = 0; i < icon.width * icon.height; i++) {
            const unsigned char *p = icon.pixels + 4 * i;
            icons.push_back(static_cast<unsigned long>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2]);
        }
        free(icon.pixels);
    }
    XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(icons.data()), static_cast<int>(icons.size()));
    XFlush(display);
}

// The urgency hint stays until the program clears it: the window manager
// shows it, and SDL_FlashWindow's own hint would end when the window takes
// the focus.
int RequestAttention(int on)
{
    Display *display;
    Window xwindow;
    if (!XWindowOf(OwnWindow(), &display, &xwindow))
        return -1;
    XWMHints *hints = XGetWMHints(display, xwindow);
    if (!hints)
        return -1;
    hints->flags = on ? hints->flags | XUrgencyHint : hints->flags & ~XUrgencyHint;
    XSetWMHints(display, xwindow, hints);
    XFree(hints);
    XFlush(display);
    return 0;
}

static int MatchFont(const char *family, int any, char *path, size_t size, int *index)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    if (!pattern)
        return -1;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return -1;
    int found = any;
    FcChar8 *name;
    for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; i++)
        found = strcasecmp(reinterpret_cast<const char *>(name), family) == 0;
    FcChar8 *file;
    if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        snprintf(path, size, "%s", reinterpret_cast<const char *>(file));
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
            *index = 0;
    } else {
        found = 0;
    }
    FcPatternDestroy(match);
    return found ? 0 : -1;
}

// The face stands in for "ＭＳ ゴシック": fontconfig does not alias that name
// outside a Japanese locale, so IPAGothic is asked for by its own name.
int SysFindFontFile(char *path, size_t size, int *index)
{
    static const struct {
        const char *family;
        int any;
    } CHOICES[] = {{"IPAGothic", 0}, {"DejaVu Sans Mono", 0}, {"monospace", 1}};
    for (const auto &choice : CHOICES)
        if (MatchFont(choice.family, choice.any, path, size, index) == 0)
            return 0;
    return -1;
}

// ALSA writes its own lines to stderr (eight of them when no sound server
// and no card answers) every time SDL tries a device; SDL says what failed.
static void IgnoreAlsaError(const char *, int, const char *, int, const char *, ...) {}

void SysQuietSoundLibrary(void)
{
    snd_lib_error_set_handler(IgnoreAlsaError);
}

void SysReturnFreeMemory(void)
{
    malloc_trim(0);
}

// ---- the activation sweep's view of the desktop: our own window only

static WindowHandle OwnHandle(void)
{
    return OwnWindow() ? static_cast<WindowHandle>(SDL_GetWindowID(OwnWindow())) : 0;
}

int EnumTopWindows(WindowCallback callback, const void *param)
{
    if (!OwnWindow() || !callback)
        return -1;
    callback(OwnHandle(), param);
    return 0;
}

int GetWindowCaption(WindowHandle handle, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    if (!OwnWindow() || handle != OwnHandle())
        return -1;
    snprintf(buffer, size, "%s", OwnWindowTitle());
    return 0;
}

int ActivateWindow(WindowHandle handle)
{
    if (!OwnWindow() || handle != OwnHandle())
        return -1;
    MarkWindowActive();
    return 0;
}

// ---- time and files

int LocalTime(time_t t, struct tm *out)
{
    return localtime_r(&t, out) ? 0 : -1;
}

static bool IsFolder(const char *path)
{
    struct stat folder;
    return stat(path, &folder) == 0 && S_ISDIR(folder.st_mode);
}

// Makes the folder and any missing above it, private as XDG asks.
static int MakeFolders(char *path)
{
    for (char *slash = strchr(path + 1, '/');; slash = strchr(slash + 1, '/')) {
        if (slash)
            *slash = '\0';
        bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        if (slash)
            *slash = '/';
        if (!made || !slash)
            return made ? 0 : -1;
    }
}

// XDG: a relative path in the variable counts as none.
static int StateFolder(char *out, size_t size)
{
    const char *state = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    if (state && state[0] == '/')
        snprintf(out, size, "%s/" PROGRAM_NAME, state);
    else if (home && home[0] == '/')
        snprintf(out, size, "%s/.local/state/" PROGRAM_NAME, home);
    else
        return -1;
    return 0;
}

static const char *program_folder_for_test;

void TestSetProgramFolder(const char *folder)
{
    program_folder_for_test = folder;
}

// The data folder is found from the executable, so that a moved prefix
// still works.
static int FindDataFolder(char *out, size_t size)
{
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return -1;
    exe[length] = '\0';
    *strrchr(exe, '/') = '\0';
    if (program_folder_for_test)
        snprintf(exe, sizeof exe, "%s", program_folder_for_test);
    char path[sizeof exe + sizeof VARNELLO_DATA_FROM_BIN];
    snprintf(path, sizeof path, "%s/%s", exe, VARNELLO_DATA_FROM_BIN);
    char resolved[PATH_MAX];
    int written = snprintf(out, size, "%s/", realpath(path, resolved) ? resolved : path);
    return written > 0 && static_cast<size_t>(written) < size ? 0 : -1;
}

// Installed means that the install rules laid out the data folder beside
// the executable; anywhere else (the build tree, a copied or unpacked
// program) the program is portable, whatever the working folder holds.
const char *EnterFolders(void)
{
    static char data_folder[PATH_MAX + 1];
    if (FindDataFolder(data_folder, sizeof data_folder) != 0 ||
        !IsFolder((std::string(data_folder) + "IMAGE").c_str()))
        return "";
    char state[4096];
    if (StateFolder(state, sizeof state) != 0) {
        LogLine("neither XDG_STATE_HOME nor HOME names a folder for the settings");
        return nullptr;
    }
    if (MakeFolders(state) != 0 || chdir(state) != 0) {
        LogLine("cannot keep the settings in %s: %s", state, strerror(errno));
        return nullptr;
    }
    return data_folder;
}

int64_t SysWallClockMs(void)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The program writes its paths with '\' between folder and name.
void SysNativePath(const char *path, char *out, size_t size)
{
    snprintf(out, size, "%s", path);
    for (char *c = out; *c; c++)
        if (*c == '\\')
            *c = '/';
}

int CreateEmptyFile(const char *path)
{
    char native[4096];
    SysNativePath(path, native, sizeof native);
    FILE *file = fopen(native, "w+");
    return file && fclose(file) == 0 ? 0 : -1;
}

static int open_errno; // 0: the file is not a regular one

// Without O_NONBLOCK, opening a FIFO waits for a writer. The kind is asked
// of the opened file itself, so that nothing can be swapped in between.
FILE *OpenRegularFile(const char *path, const char *mode)
{
    char native[4096];
    SysNativePath(path, native, sizeof native);
    int fd = open(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        open_errno = errno;
        return nullptr;
    }
    struct stat st;
    FILE *file = nullptr;
    open_errno = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
            file = fdopen(fd, mode);
        open_errno = file ? 0 : errno;
    }
    if (!file)
        close(fd);
    return file;
}

const char *SysOpenError(void)
{
    return open_errno ? strerror(open_errno) : "not a regular file";
}

int MakeFolder(const char *path)
{
    char native[4096];
    SysNativePath(path, native, sizeof native);
    return mkdir(native, 0777) == 0 ? 0 : -1;
}

static bool WriteAll(int fd, const char *bytes, size_t left)
{
    while (left > 0) {
        ssize_t done = write(fd, bytes, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        left -= static_cast<size_t>(done);
    }
    return true;
}

// Makes a rename in the folder survive a power cut.
static void SyncFolderOf(const char *path)
{
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (slash)
        *slash = '\0';
    else
        snprintf(folder, sizeof folder, ".");
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1)
        return;
    fsync(fd);
    close(fd);
}

// Writes to a temporary file beside the file, flushes it to the disk and
// renames it over the file: whatever happens meanwhile (a kill, a power cut,
// a full disk), the file holds either its old or its new bytes.
int ReplaceFileContents(const char *path, const char *bytes, size_t size)
{
    char native[4096];
    SysNativePath(path, native, sizeof native);
    // A rename would replace a read-only file too; refuse what opening the
    // file itself for writing would refuse.
    struct stat old_file;
    bool exists = stat(native, &old_file) == 0;
    if (!exists && errno != ENOENT)
        return -1;
    if (exists && (!S_ISREG(old_file.st_mode) || access(native, W_OK) != 0))
        return -1;

    char temp[4096 + 8];
    snprintf(temp, sizeof temp, "%s.tmp", native);
    unlink(temp); // left behind by a save that was killed
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd == -1)
        return -1;
    if (exists) // the permission bits stay as a rewrite in place keeps them
        fchmod(fd, old_file.st_mode & 07777);
    bool written = WriteAll(fd, bytes, size) && fsync(fd) == 0;
    if (close(fd) != 0)
        written = false;
    if (!written || rename(temp, native) != 0) {
        unlink(temp);
        return -1;
    }
    SyncFolderOf(native);
    return 0;
}
