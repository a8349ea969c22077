// What the platform does differently on Linux: the X display, the guard that
// keeps a second copy from starting, the window's class, icon and urgency,
// the font, the windows the sweep sees, local time and files.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <fontconfig/fontconfig.h>

#include "platform/internal.h"
#include "platform/platform.h"

// The PNG files of icon group 1001, largest first, built into the executable
// by the icon object; programs that link only the platform carry no icon.
struct IconImage {
    const unsigned char *png;
    unsigned size;
};
extern const IconImage ICON_1001[5] __attribute__((weak));

static int guard_socket = -1;

// Asked for by name, so that without an X display SDL fails instead of
// quietly picking its invisible offscreen driver.
const char *SysVideoDriver(void)
{
    return "x11";
}

// An abstract socket name is released by the kernel when the process ends,
// however it ends, and leaves no file behind. One copy per user and display.
int SysTakeGuard(const char *title)
{
    char display[64];
    const char *env = getenv("DISPLAY");
    snprintf(display, sizeof display, "%s", env ? env : "");
    char *colon = strrchr(display, ':');
    char *dot = colon ? strchr(colon, '.') : nullptr;
    if (dot)
        *dot = '\0'; // ":1.0" and ":1" are the same display
    sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    int length = snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "%s/%u/%s", title,
                          static_cast<unsigned>(getuid()), display);
    if (length > static_cast<int>(sizeof address.sun_path) - 2)
        length = sizeof address.sun_path - 2;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), offsetof(sockaddr_un, sun_path) + 1 + length) != 0) {
        close(fd);
        return -1;
    }
    guard_socket = fd;
    return 0;
}

void SysReleaseGuard(void)
{
    if (guard_socket >= 0)
        close(guard_socket);
    guard_socket = -1;
}

static int (*xlib_error_handler)(Display *, XErrorEvent *);

// SDL wakes its own event wait with a message to the window over a second
// connection. When the window has just been closed the message finds no
// window, and Xlib's default handler would end the program with status 1.
static int IgnoreLateWakeUp(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return xlib_error_handler(display, error);
}

// The desktop entry names the window's class in StartupWMClass; SDL reads it
// when its video starts. The error handler is in place before SDL starts, so
// that SDL's own handler passes errors on to it, and SDL puts it back as it
// quits, before it closes its connections.
void SysPrepareVideo(void)
{
    setenv("SDL_VIDEO_X11_WMCLASS", VARNELLO_APP_ID, 1);
    XSetErrorHandler(nullptr);
    xlib_error_handler = XSetErrorHandler(IgnoreLateWakeUp);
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

// For libraries that print their own failures on stderr: without a sound
// card alsa-lib writes eight lines there while SDL falls back to it, and SDL
// reports the failure again anyway.
int SysQuietly(int (*call)(void))
{
    fflush(stderr);
    int saved = fcntl(2, F_DUPFD_CLOEXEC, 0);
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && nowhere >= 0)
        dup2(nowhere, 2);
    if (nowhere >= 0)
        close(nowhere);
    int result = call();
    if (saved >= 0) {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
    return result;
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
    char path[sizeof exe + sizeof VARNELLO_DATA_FROM_BIN];
    snprintf(path, sizeof path, "%s/%s", exe, VARNELLO_DATA_FROM_BIN);
    char resolved[PATH_MAX];
    int written = snprintf(out, size, "%s/", realpath(path, resolved) ? resolved : path);
    return written > 0 && static_cast<size_t>(written) < size ? 0 : -1;
}

const char *EnterFolders(void)
{
    static char data_folder[PATH_MAX + 1];
    if (IsFolder("IMAGE"))
        return "";
    if (FindDataFolder(data_folder, sizeof data_folder) != 0) {
        LogLine("cannot find the folder of the program itself");
        return nullptr;
    }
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

// The program writes its paths with '\' between folder and name.
void SysNativePath(const char *path, char *out, size_t size)
{
    snprintf(out, size, "%s", path);
    for (char *c = out; *c; c++)
        if (*c == '\\')
            *c = '/';
}

FILE *OpenFile(const char *path, const char *mode)
{
    char native[4096];
    SysNativePath(path, native, sizeof native);
    return fopen(native, mode);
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
int ReplaceFile(const char *path, const char *bytes, size_t size)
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
