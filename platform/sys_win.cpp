// What the platform does differently on Windows: the window class and the
// guard that keeps a second copy from starting, the icon resource, the font,
// the windows the sweep sees, local time and files.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/internal.h"
#include "platform/platform.h"

static const int ICON_GROUP = 1001;

static HANDLE guard_mutex;

// The window class takes the title as its name, as a second copy's check
// expects, and the icon of the class is the executable's own group.
void SysPrepareVideo(const char *title)
{
    SDL_RegisterApp(title, 0, GetModuleHandleA(nullptr));
}

// A named mutex of the desktop session: taken atomically, so that two copies
// started together leave one, and released by the system however the
// process ends.
int SysTakeGuard(const char *title)
{
    char name[300];
    snprintf(name, sizeof name, "Local\\%s", title);
    for (char *c = name + 6; *c; c++)
        if (*c == '\\')
            *c = '/';
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    if (!mutex)
        return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return -1;
    }
    guard_mutex = mutex;
    return 0;
}

// A second copy only ends here: the window class of the first is enough to
// tell, and nothing asks the first to come forward.
uint32_t SysRaiseEvent(void)
{
    return 0;
}

void SysReleaseGuard(void)
{
    if (guard_mutex)
        CloseHandle(guard_mutex);
    guard_mutex = nullptr;
}

static HWND WindowHandleOf(SDL_Window *window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return window && SDL_GetWindowWMInfo(window, &info) ? info.info.win.window : nullptr;
}

void SysSetWindowIcon(SDL_Window *window)
{
    HWND hwnd = WindowHandleOf(window);
    HINSTANCE self = GetModuleHandleA(nullptr);
    const struct {
        WPARAM which;
        int metric_x, metric_y;
    } SIZES[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (const auto &s : SIZES) {
        HANDLE icon = LoadImageA(self, MAKEINTRESOURCEA(ICON_GROUP), IMAGE_ICON, GetSystemMetrics(s.metric_x),
                                 GetSystemMetrics(s.metric_y), 0);
        if (hwnd && icon)
            SendMessageA(hwnd, WM_SETICON, s.which, reinterpret_cast<LPARAM>(icon));
    }
}

int RequestAttention(int on)
{
    HWND window = WindowHandleOf(OwnWindow());
    if (!window)
        return -1;
    DWORD how = on ? FLASHW_ALL | FLASHW_TIMER : FLASHW_STOP;
    FLASHWINFO flash = {sizeof flash, window, how, 0, 0};
    FlashWindowEx(&flash);
    return 0;
}

static int FileExists(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "ＭＳ ゴシック" where Windows has it, else the IPAGothic shipped beside the
// executable: the same fixed pitch with the digits half the size wide.
int SysFindFontFile(char *path, size_t size, int *index)
{
    char folder[MAX_PATH];
    UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length > 0 && length < sizeof folder) {
        snprintf(path, size, "%s\\Fonts\\msgothic.ttc", folder);
        *index = 0;
        if (FileExists(path))
            return 0;
    }
    DWORD got = GetModuleFileNameA(nullptr, folder, sizeof folder);
    if (got == 0 || got >= sizeof folder)
        return -1;
    char *slash = strrchr(folder, '\\');
    if (slash)
        *slash = '\0';
    snprintf(path, size, "%s\\ipag.ttf", folder);
    *index = 0;
    return FileExists(path) ? 0 : -1;
}

// ---- the activation sweep: the top-level windows of this process only

struct Sweep {
    WindowCallback callback;
    const void *param;
};

static int OwnedByUs(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

static BOOL CALLBACK VisitWindow(HWND window, LPARAM param)
{
    const Sweep *sweep = reinterpret_cast<const Sweep *>(param);
    if (OwnedByUs(window))
        return sweep->callback(reinterpret_cast<WindowHandle>(window), sweep->param) != 0;
    return TRUE;
}

int EnumTopWindows(WindowCallback callback, const void *param)
{
    if (!OwnWindow() || !callback)
        return -1;
    Sweep sweep = {callback, param};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&sweep));
    return 0;
}

int GetWindowCaption(WindowHandle handle, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    HWND window = reinterpret_cast<HWND>(handle);
    if (!OwnWindow() || !IsWindow(window) || !OwnedByUs(window))
        return -1;
    GetWindowTextA(window, buffer, size);
    return 0;
}

int ActivateWindow(WindowHandle handle)
{
    if (!OwnWindow() || reinterpret_cast<HWND>(handle) != WindowHandleOf(OwnWindow()))
        return -1;
    MarkWindowActive();
    return 0;
}

// ---- time, memory and files

int LocalTime(time_t t, struct tm *out)
{
    return localtime_s(out, &t) == 0 ? 0 : -1;
}

int64_t SysWallClockMs(void)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // 100 ns steps since 1601-01-01.
    int64_t steps = static_cast<int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    return steps / 10000 - 11644473600000LL;
}

// The sound libraries here print nothing of their own.
void SysQuietSoundLibrary(void)
{
}

// The heap gives freed pages back to the system itself.
void SysReturnFreeMemory(void)
{
}

// The zip is unpacked where its user wants it: everything stays beside the
// program, as the paths are written.
const char *EnterFolders(void)
{
    return "";
}

void SysNativePath(const char *path, char *out, size_t size)
{
    snprintf(out, size, "%s", path);
}

int CreateEmptyFile(const char *path)
{
    FILE *file = fopen(path, "w+");
    return file && fclose(file) == 0 ? 0 : -1;
}

static const char *open_error = "";

// A folder or a device in the file's place is refused.
FILE *OpenRegularFile(const char *path, const char *mode)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        open_error = "No such file or directory";
        return nullptr;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        open_error = "not a regular file";
        return nullptr;
    }
    FILE *file = fopen(path, mode);
    open_error = file ? "" : strerror(errno);
    return file;
}

const char *SysOpenError(void)
{
    return open_error;
}

int MakeFolder(const char *path)
{
    return CreateDirectoryA(path, nullptr) ? 0 : -1;
}

static int WriteWhole(const char *path, const char *bytes, size_t size)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size &&
              FlushFileBuffers(file);
    return CloseHandle(file) && ok ? 0 : -1;
}

// Writes to a temporary file beside the file, flushes it to the disk and
// moves it over the file: whatever happens meanwhile, the file holds either
// its old or its new bytes.
int ReplaceFileContents(const char *path, const char *bytes, size_t size)
{
    // A move would replace a read-only file too; refuse what opening the
    // file itself for writing would refuse.
    DWORD old = GetFileAttributesA(path);
    if (old == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND)
        return -1;
    if (old != INVALID_FILE_ATTRIBUTES &&
        (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    char temp[MAX_PATH + 8];
    snprintf(temp, sizeof temp, "%s.tmp", path);
    if (WriteWhole(temp, bytes, size) != 0) {
        DeleteFileA(temp);
        return -1;
    }
    if (old != INVALID_FILE_ATTRIBUTES) // the attributes stay as a rewrite in place keeps them
        SetFileAttributesA(temp, old);
    if (!MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temp);
        return -1;
    }
    return 0;
}
