// The window, its events and refresh tick, the clock and the keyboard, over
// SDL. What differs by operating system or desktop is asked of the Sys
// functions of the files named after them.
#include <stdio.h>

#include <SDL.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

static const uint32_t REFRESH_MS = 32;
// A quiet wait ends a little after the minute turns, so that the pass it
// lets run reads the new minute. The clock's watch ends it at once when the
// clock is set or the machine resumes; without the watch it ends after a
// second at most, so that those cost no more than that.
static const int64_t PAST_MINUTE_MS = 2;
static const int64_t QUIET_WAIT_MS = 1000;
static const int ICON_GROUP = 1001;

static struct {
    char title[256];
    int icon;
    int icon_due; // the window has its first frame to show before its icon
    int windowed = 1;
    int width = 640;
    int height = 480;
    int running; // between a successful PlatformInit and PlatformEnd
    SDL_Window *window;
    int attention; // asked for, and asked again of a window made anew
    int awake;     // the level SysKeepAwake was given last
    int display_lost;
    int closed;
    int active;
    int focused;
    uint32_t last_tick;
    int keys_injected;
    unsigned char injected_keys[256];
} win;

// ---- settings, recorded for PlatformInit

// There is no log file: the few lines the program has to say go to stderr.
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
    win.icon = icon_id;
    return 0;
}

int SetWindowTitle(const char *title)
{
    if (!title)
        return -1;
    snprintf(win.title, sizeof win.title, "%s", title);
    if (win.window)
        SDL_SetWindowTitle(win.window, win.title);
    return 0;
}

int ChangeWindowMode(int on)
{
    win.windowed = on != 0;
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
    win.width = width;
    win.height = height;
    return 0;
}

// ---- the window

static void CloseWindow(void)
{
    int lost = SysWindowFate() == DISPLAY_LOST;
    SysEndFrames();
    if (!win.window)
        return;
    SysLetGoOfWindow(win.window);
    // SDL would wait for ever on a cut connection to take its window down:
    // the window and the display are left to the process's end.
    if (lost || SysWindowFate() == DISPLAY_LOST)
        win.display_lost = 1;
    else
        SDL_DestroyWindow(win.window);
    win.window = nullptr;
}

// 1: the window could not be made where SysPrepareVideo pointed SDL, and
// the next choice may be tried.
static int Fail(const char *what)
{
    LogLine("%s: %s", what, SDL_GetError());
    if (win.window)
        CloseWindow();
    SysReleaseGuard();
    SDL_Quit();
    return 1;
}

// The desktop's scale, lowered until the window with its frame fits the
// work area of its screen. A full-screen window sets the screen's mode to its own size. A
// window that the desktop measures in units of its scale (natively on
// Wayland) keeps its size at any scale, only its frames are denser.
static int WindowScale(void)
{
    SDL_Rect area;
    int display = SDL_GetWindowDisplayIndex(win.window);
    if (!win.windowed || display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0)
        return 1;
    int scale = SysWindowScale(win.window);
    if (SysWindowInUnits(win.window))
        return scale;
    int frame_width, frame_height;
    SysWindowFrame(win.window, win.width, win.height, &frame_width, &frame_height);
    return FitScale(scale, win.width, win.height, area.w - frame_width, area.h - frame_height);
}

// 1 when the window had another size.
static int SizeWindow(int scale)
{
    int units = SysWindowInUnits(win.window) ? 1 : scale;
    int width, height;
    SDL_GetWindowSize(win.window, &width, &height);
    if (width == win.width * units && height == win.height * units)
        return 0;
    SDL_SetWindowSize(win.window, win.width * units, win.height * units);
    return 1;
}

// The window's icon follows its first frame shown.
static void Present(int force)
{
    if (!VidPresent(win.window, force) || !win.icon_due)
        return;
    win.icon_due = 0;
    SysSetWindowIcon(win.window);
}

// The window moved to a screen of another density: it takes that screen's
// scale where it stands. A window measured in units keeps its size, and
// only its next frame shows the new scale.
static void FollowScale(void)
{
    int scale = WindowScale();
    if (DrawSetScale(scale) != 0)
        return;
    SizeWindow(scale);
    Present(1);
}

// Hidden until it has the size of its screen's scale.
static SDL_Window *NewWindow(void)
{
    return SDL_CreateWindow(win.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win.width, win.height,
                            SDL_WINDOW_HIDDEN | (win.windowed ? 0 : SDL_WINDOW_FULLSCREEN));
}

// Shows the new window at the size of `scale`, with the request for
// attention that the window has (also when it takes the place of a window
// that is gone). Its icon comes after its first frame: making it takes
// longer than drawing a frame.
static void ShowNewWindow(int scale)
{
    if (SizeWindow(scale))
        SDL_SetWindowPosition(win.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    win.icon_due = win.icon == ICON_GROUP;
    if (win.attention)
        SysRequestAttention(win.window, 1);
    SysWatchWindow(win.window);
    SDL_ShowWindow(win.window);
}

// 0 when the window shows, -1 when this copy must end, 1 (from Fail) when
// the window could not be made with this choice of video.
static int OpenWindow(int fallback)
{
    // Without this SDL copies every frame through a software OpenGL:
    // several times the CPU and some 100 MB more memory. SDL_Quit forgets
    // it, so each choice sets it again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The platform keeps the screen awake itself (KeepAwake).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SysPrepareVideo(win.title, fallback) != 0)
        return -1;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
        return Fail("cannot open the display");
    if (SysTakeGuard(win.title) != 0) {
        SDL_Quit();
        return -1;
    }
    win.window = NewWindow();
    if (!win.window)
        return Fail("cannot make the window");
    int scale = WindowScale();
    if (SysStartFrames(win.window, win.width * scale, win.height * scale) != 0)
        return Fail("cannot show the window's pictures");
    if (DrawInit(win.width, win.height, scale) != 0)
        return Fail("cannot make the drawing surface");
    ShowNewWindow(scale);
    return 0;
}

int PlatformInit(void)
{
    if (win.running)
        return -1;
    win.attention = 0;
    win.focused = 0;
    win.awake = AWAKE_NONE;
    win.display_lost = 0;
    int opened = OpenWindow(0);
    if (opened == 1)
        opened = OpenWindow(1);
    if (opened != 0)
        return -1;
    win.running = 1;
    win.closed = 0;
    win.active = 1;
    SndInit();
    NotifyInit();
    SysClockStart();
    VidPresent(win.window, 1);
    // The blank frame shown here takes no tick, so that the first frame
    // drawn shows as soon as it is drawn.
    win.last_tick = SDL_GetTicks() - REFRESH_MS;
    AccessInit(win.title, (SDL_GetWindowFlags(win.window) & SDL_WINDOW_INPUT_FOCUS) != 0);
    return 0;
}

// The screen saver is declined while the window has the focus; the ringing
// alarm keeps the screen lit and the machine awake.
static void KeepAwake(void)
{
    int level = win.attention ? AWAKE_RINGING : win.focused ? AWAKE_FOCUSED : AWAKE_NONE;
    if (level != win.awake)
        SysKeepAwake(win.window, win.awake, level);
    win.awake = level;
}

static void HandleWindowEvent(const SDL_WindowEvent &e, int *exposed)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        win.closed = 1;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        win.active = 1;
        win.focused = 1;
        KeepAwake();
        AccessWindowActive(1);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        win.active = 0;
        win.focused = 0;
        KeepAwake();
        AccessWindowActive(0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        *exposed = 1;
        break;
    }
}

// Another copy was started: it shows nothing, and this one comes forward.
static void RaiseWindow(void)
{
    SDL_RestoreWindow(win.window);
    SDL_RaiseWindow(win.window);
}

// Another program took the window away. While the display answers, a new
// window takes its place and the clock runs on as it was; otherwise, or
// without a new window, the clock ends as a close would end it.
static void ReplaceLostWindow(int *exposed)
{
    if (SysWindowFate() == DISPLAY_LOST) {
        win.closed = 1;
        return;
    }
    CloseWindow();
    win.window = NewWindow();
    int scale = win.window ? WindowScale() : 1;
    win.closed = !win.window || SysStartFrames(win.window, win.width * scale, win.height * scale) != 0 ||
                 DrawSetScale(scale) != 0;
    if (!win.closed)
        ShowNewWindow(scale);
    *exposed = 1;
}

int PumpMessages(void)
{
    if (!win.window)
        return -1;
    int exposed = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            win.closed = 1;
        else if (event.type == SDL_WINDOWEVENT)
            HandleWindowEvent(event.window, &exposed);
        else if (event.type == SysRaiseEvent())
            RaiseWindow();
        else if (SysClockWasSet(&event)) {
            SndClockSet();
            ForgetRecordedMinute();
        } else if (SysScaleEvent(&event))
            FollowScale();
        else
            SysWindowEvent(&event);
    }
    uint32_t now = SDL_GetTicks();
    if (!win.closed && SysWindowFate() != 0)
        ReplaceLostWindow(&exposed);
    if (win.closed) {
        if (SysWindowFate() == DISPLAY_LOST)
            LogDisplayLost(SndPrepared(), win.attention);
        CloseWindow();
        return -1;
    }
    if (exposed)
        Present(1);
    // A tick with nothing new to show is not spent, so that the first frame
    // after a quiet spell shows at once; a frame that could not be shown
    // waits for the next tick.
    if (now - win.last_tick >= REFRESH_MS && (!win.active || FrameWaiting())) {
        if (win.active)
            Present(0);
        win.last_tick = now;
    }
    return 0;
}

static int AnyKeyDown(void);

// Nothing a pass could do would change: no key is held, no Stop pressed on
// the notification waits (its event may have been taken by the pump after
// the keys were read), and the picture recorded in this minute is the one
// the window shows. Only the turn of the minute or an event (a key, a Stop,
// an expose, a close) can change that.
static int Quiet(int frame_waiting)
{
    return !frame_waiting && !AnyKeyDown() && !NotifyStopWaiting() && RecordedThisMinute();
}

// While quiet the wait lasts until the minute turns or an event comes,
// however short the frame loop asked it to be.
void WaitMessages(uint32_t ms)
{
    if (!win.window)
        return;
    uint32_t since_tick = SDL_GetTicks() - win.last_tick;
    uint32_t to_tick = since_tick >= REFRESH_MS ? 0 : REFRESH_MS - since_tick;
    int frame_waiting = FrameWaiting();
    uint32_t wait = frame_waiting && to_tick < ms ? to_tick : ms;
    if (Quiet(frame_waiting)) {
        int64_t to_turn = 60000 - SysWallClockMs() % 60000 + PAST_MINUTE_MS;
        wait = static_cast<uint32_t>(SysClockWatched() || to_turn < QUIET_WAIT_MS ? to_turn : QUIET_WAIT_MS);
    }
    if (wait > 0)
        SDL_WaitEventTimeout(nullptr, static_cast<int>(wait));
}

uint32_t GetClockMs(void)
{
    return SDL_GetTicks();
}

int PlatformEnd(void)
{
    if (!win.running)
        return -1;
    win.attention = 0;
    win.focused = 0;
    KeepAwake();
    SysClockEnd();
    AccessEnd();
    NotifyEnd();
    int sound_left = SndEnd() != 0;
    DrawEnd();
    if (win.window)
        CloseWindow();
    SysReleaseGuard();
    if (!win.display_lost && !sound_left)
        SDL_Quit();
    win.running = 0;
    return 0;
}

int RequestAttention(int on)
{
    win.attention = on != 0;
    KeepAwake();
    return SysRequestAttention(win.window, on);
}

// ---- what the other files need to know of the window

SDL_Window *OwnWindow(void)
{
    return win.window;
}

const char *OwnWindowTitle(void)
{
    return win.title;
}

void MarkWindowActive(void)
{
    win.active = 1;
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
    if (win.keys_injected)
        return key_code >= 0 && key_code < 256 && win.injected_keys[key_code];
    if (!win.running)
        return 0;
    for (const auto &key : KEYS)
        if (key.code == key_code)
            return SDL_GetKeyboardState(nullptr)[key.scancode] ? 1 : 0;
    return 0;
}

static int AnyKeyDown(void)
{
    for (const auto &key : KEYS)
        if (IsKeyDown(key.code))
            return 1;
    return 0;
}

uint32_t TestReadPixel(int x, int y)
{
    return VidReadPixel(win.window, x, y);
}

int TestScaleFor(const char *resources, int area_width, int area_height)
{
    return FitScale(ScaleForDpi(XftDpi(resources)), win.width, win.height, area_width, area_height);
}

void TestSetKeyDown(int key_code, int down)
{
    win.keys_injected = 1;
    if (key_code >= 0 && key_code < 256)
        win.injected_keys[key_code] = down != 0;
}
