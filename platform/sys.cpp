// The window, its events and refresh tick, the clock, the keyboard, and the
// guard that keeps a second copy from starting.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

// Programs that link only the platform, its tests among them, carry no icon.
extern const IconImage ICON_1001[5] __attribute__((weak));

int screen_width = 640;
int screen_height = 480;

static const uint32_t REFRESH_MS = 32;
static const int ICON_GROUP = 1001;

static char window_title[256];
static int window_icon;
static int windowed = 1;

static int running; // between a successful PlatformInit and PlatformEnd
static SDL_Window *window;
static int window_closed;
static int window_active;
static uint32_t last_tick;
static int guard_socket = -1;

static int keys_injected;
static unsigned char injected_keys[256];

// ---- settings, recorded for PlatformInit

// There is no log file: the few lines the platform has to say go to stderr.
int SetLogOutput(int)
{
    return 0;
}

// Every preset looks the same here: a fixed-size window with a title bar
// and a close button.
int SetWindowStyle(int style)
{
    return style >= 0 && style <= 11 ? 0 : -1;
}

int SetWindowIcon(int icon_id)
{
    if (icon_id != ICON_GROUP)
        return -1;
    window_icon = icon_id;
    return 0;
}

int SetWindowTitle(const char *title)
{
    if (!title)
        return -1;
    snprintf(window_title, sizeof window_title, "%s", title);
    if (window)
        SDL_SetWindowTitle(window, window_title);
    return 0;
}

int ChangeWindowMode(int on)
{
    windowed = on != 0;
    return 0;
}

// The platform never waits for the window to become active and never pauses
// the sound, so the program runs on in the background whatever this says.
int SetRunWhenInactive(int)
{
    return 0;
}

int SetScreenMode(int width, int height, int color_bits, int)
{
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || (color_bits != 16 && color_bits != 32))
        return -1;
    screen_width = width;
    screen_height = height;
    return 0;
}

// ---- single copy

// An abstract socket name is released by the kernel when the process ends,
// however it ends, and leaves no file behind. One copy per user and display.
static int TakeGuard(void)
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
    int length = snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "%s/%u/%s", window_title,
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

static void ReleaseGuard(void)
{
    if (guard_socket >= 0)
        close(guard_socket);
    guard_socket = -1;
}

// ---- window

static void SetIcon(void)
{
    if (window_icon != ICON_GROUP || !ICON_1001)
        return;
    RgbaImage icon;
    if (DecodeImage(ICON_1001[0].png, ICON_1001[0].size, &icon) != 0)
        return;
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels, icon.width, icon.height, 32, icon.width * 4,
                                                        SDL_PIXELFORMAT_RGBA32);
    if (s) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
    free(icon.pixels);
}

static WindowHandle OwnWindow(void)
{
    return window ? static_cast<WindowHandle>(SDL_GetWindowID(window)) : 0;
}

static void CloseWindow(void)
{
    SDL_DestroyWindow(window);
    window = nullptr;
}

int PlatformInit(void)
{
    if (running)
        return -1;
    // Without this SDL copies every frame through a software OpenGL:
    // several times the CPU and some 100 MB more memory.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Asked for by name, so that without an X display SDL fails instead of
    // quietly picking its invisible offscreen driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        fprintf(stderr, "%s: cannot open the X display: %s\n", window_title, SDL_GetError());
        SDL_Quit();
        return -1;
    }
    if (TakeGuard() != 0) {
        fprintf(stderr, "%s: already running on this display\n", window_title);
        SDL_Quit();
        return -1;
    }
    window = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width,
                              screen_height, SDL_WINDOW_SHOWN | (windowed ? 0 : SDL_WINDOW_FULLSCREEN));
    if (!window || VidInit() != 0) {
        fprintf(stderr, "%s: cannot make the window: %s\n", window_title, SDL_GetError());
        if (window)
            CloseWindow();
        ReleaseGuard();
        SDL_Quit();
        return -1;
    }
    SetIcon();
    // The screen saver is declined only while the window has the focus.
    SDL_EnableScreenSaver();
    running = 1;
    window_closed = 0;
    window_active = 1;
    SndInit();
    VidPresent(window, 1);
    last_tick = SDL_GetTicks();
    return 0;
}

static void HandleWindowEvent(const SDL_WindowEvent &e, int *exposed)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        window_closed = 1;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        window_active = 1;
        SDL_DisableScreenSaver();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        window_active = 0;
        SDL_EnableScreenSaver();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        *exposed = 1;
        break;
    }
}

int PumpMessages(void)
{
    if (!window)
        return -1;
    int exposed = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            window_closed = 1;
        else if (event.type == SDL_WINDOWEVENT)
            HandleWindowEvent(event.window, &exposed);
    }
    if (window_closed) {
        CloseWindow();
        return -1;
    }
    if (exposed)
        VidPresent(window, 1);
    uint32_t now = SDL_GetTicks();
    if (now - last_tick >= REFRESH_MS) {
        if (window_active)
            VidPresent(window, 0);
        last_tick = now;
    }
    return 0;
}

void WaitMessages(uint32_t ms)
{
    if (!window)
        return;
    uint32_t since_tick = SDL_GetTicks() - last_tick;
    uint32_t to_tick = since_tick >= REFRESH_MS ? 0 : REFRESH_MS - since_tick;
    uint32_t wait = ms < to_tick ? ms : to_tick;
    if (wait > 0)
        SDL_WaitEventTimeout(nullptr, static_cast<int>(wait));
}

uint32_t GetClockMs(void)
{
    return SDL_GetTicks();
}

int PlatformEnd(void)
{
    if (!running)
        return -1;
    SndEnd();
    VidEnd();
    if (window)
        CloseWindow();
    ReleaseGuard();
    SDL_Quit();
    running = 0;
    return 0;
}

// ---- the activation sweep's view of the desktop: our own window only

int EnumTopWindows(WindowCallback callback, const void *param)
{
    if (!window || !callback)
        return -1;
    callback(OwnWindow(), param);
    return 0;
}

int GetWindowCaption(WindowHandle handle, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    if (!window || handle != OwnWindow())
        return -1;
    snprintf(buffer, size, "%s", window_title);
    return 0;
}

int ActivateWindow(WindowHandle handle)
{
    if (!window || handle != OwnWindow())
        return -1;
    window_active = 1;
    return 0;
}

// ---- keyboard

// The main keys only, as scan codes: the keypad's Enter and arrows do not count.
static const struct {
    int code;
    SDL_Scancode scancode;
} KEYS[] = {
    {KEY_ESCAPE, SDL_SCANCODE_ESCAPE}, {KEY_ENTER, SDL_SCANCODE_RETURN}, {KEY_UP, SDL_SCANCODE_UP},
    {KEY_LEFT, SDL_SCANCODE_LEFT},     {KEY_RIGHT, SDL_SCANCODE_RIGHT},  {KEY_DOWN, SDL_SCANCODE_DOWN},
};

int IsKeyDown(int key_code)
{
    if (keys_injected)
        return key_code >= 0 && key_code < 256 && injected_keys[key_code];
    if (!running)
        return 0;
    for (const auto &key : KEYS)
        if (key.code == key_code)
            return SDL_GetKeyboardState(nullptr)[key.scancode] ? 1 : 0;
    return 0;
}

void TestSetKeyDown(int key_code, int down)
{
    keys_injected = 1;
    if (key_code >= 0 && key_code < 256)
        injected_keys[key_code] = down != 0;
}
