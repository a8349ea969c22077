// What the Windows files of the platform share.
#ifndef PLATFORM_WIN_H
#define PLATFORM_WIN_H

#include <windows.h>

struct SDL_Window;

// window_win.cpp: the system's handle of an SDL window; null for none.
HWND SysWindowHandle(SDL_Window *window);

#endif
