// What the Windows files of the platform share.
#ifndef PLATFORM_WIN_H
#define PLATFORM_WIN_H

#include <stddef.h>

#include <windows.h>

struct SDL_Window;

// window_win.cpp: the system's handle of an SDL window; null for none.
HWND SysWindowHandle(SDL_Window *window);

// Paths beyond MAX_PATH work where the system allows them; in UTF-8 they
// take up to three bytes for each UTF-16 unit.
enum { WIDE_PATH = MAX_PATH * 4, UTF8_PATH = WIDE_PATH * 3 };

// files_win.cpp: paths between the program's UTF-8 and the system's UTF-16;
// 0, or -1 when the path does not fit or is not valid UTF-8.
int WidePath(const char *path, wchar_t *out, size_t count);
int Utf8Path(const wchar_t *path, char *out, size_t size);
// A path for the system's file calls: as WidePath, and a path from a drive
// letter on goes with the prefix that lifts MAX_PATH whatever the system's
// setting for long paths.
int FilePath(const char *path, wchar_t *out, size_t count);
// The folder of the executable, ending in '\', in UTF-8.
int ProgramFolder(char *out, size_t size);

#endif
