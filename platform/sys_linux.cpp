// What the platform does differently on Linux: the X display, the guard that
// keeps a second copy from starting, the icon, the font, the windows the
// sweep sees, local time and files.
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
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

// Xlib's own handler ends the process with status 1 at any error, and SDL
// passes each error on to the handler it found when it opened the display,
// and puts that one back before closing its connections. The wake-up that
// SDL sends its window over a second connection can reach the server after
// a close has destroyed the window: that error is expected and dropped. Any
// other is told, and the clock runs on.
static int OnXError(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    LogMessage("X error: %s (request %d)", text, error->request_code);
    return 0;
}

void SysPrepareDisplay(void)
{
    XSetErrorHandler(OnXError);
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

void SysSetWindowIcon(SDL_Window *window)
{
    RgbaImage icon;
    if (!ICON_1001 || DecodeImage(ICON_1001[0].png, ICON_1001[0].size, &icon) != 0)
        return;
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels, icon.width, icon.height, 32, icon.width * 4,
                                                        SDL_PIXELFORMAT_RGBA32);
    if (s) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
    free(icon.pixels);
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

// SDL reads the FILE that OpenRegularFile opened, so that a pipe or a device
// is refused before the decoder would wait on it.
SDL_RWops *SysOpenRegularRW(const char *path)
{
    FILE *file = OpenRegularFile(path, "rb");
    SDL_RWops *rw = file ? SDL_RWFromFP(file, SDL_TRUE) : nullptr;
    if (file && !rw) {
        fclose(file);
        open_errno = ENOMEM;
    }
    return rw;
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
