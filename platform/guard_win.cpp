// One copy per desktop session; a second one brings the first forward.
#include <stdio.h>

#include <windows.h>

#include <SDL.h>

#include "platform/internal.h"
#include "platform/win.h"

static struct {
    HANDLE mutex;
    UINT raise_message; // posted by a second copy to the first's window
    uint32_t raise_event;
} guard;

// The first copy's window has the title for its class name. The copy the
// user just started may take the foreground, and hands that right on. A
// posted message never waits: a copy that hangs cannot hang this one.
static void AskFirstCopy(const wchar_t *title)
{
    HWND first = FindWindowW(title, nullptr);
    DWORD process = 0;
    if (!first || !GetWindowThreadProcessId(first, &process))
        return;
    AllowSetForegroundWindow(process);
    PostMessageW(first, guard.raise_message, 0, 0);
}

// SDL hands each message it takes from the queue here first.
static void SDLCALL OnMessage(void *, void *, unsigned int message, Uint64, Sint64)
{
    if (message != guard.raise_message)
        return;
    SDL_Event event = {};
    event.type = guard.raise_event;
    SDL_PushEvent(&event);
}

// A named mutex of the desktop session: taken atomically, so that two copies
// started together leave one, and released by the system however the
// process ends.
int SysTakeGuard(const char *title)
{
    wchar_t wide_title[256], name[300];
    if (WidePath(title, wide_title, 256) != 0) {
        LogLine("cannot name the guard against a second copy");
        return -1;
    }
    _snwprintf(name, 300, L"Local\\%ls", wide_title);
    for (wchar_t *c = name + 6; *c; c++)
        if (*c == L'\\')
            *c = L'/';
    guard.raise_message = RegisterWindowMessageW(L"io.github.varnello.Varnello.raise");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
    if (!mutex) {
        LogLine("cannot make the guard against a second copy: error %lu", GetLastError());
        return -1;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        AskFirstCopy(wide_title);
        LogLine("already running in this session");
        return -1;
    }
    guard.mutex = mutex;
    if (guard.raise_event == 0)
        guard.raise_event = SDL_RegisterEvents(1);
    if (guard.raise_event != static_cast<uint32_t>(-1))
        SDL_SetWindowsMessageHook(OnMessage, nullptr);
    return 0;
}

uint32_t SysRaiseEvent(void)
{
    return guard.raise_event;
}

void SysReleaseGuard(void)
{
    SDL_SetWindowsMessageHook(nullptr, nullptr);
    if (guard.mutex)
        CloseHandle(guard.mutex);
    guard.mutex = nullptr;
}
