#include <time.h>

#include "alarm/alarm.h"
#include "app/app.h"
#include "core/assets.h"
#include "core/state.h"
#include "display/display.h"
#include "settings/settings.h"

static uint8_t quit = 0; // 0xFF once PumpMessages has said the window is gone

// Pumps messages until at least `min_ms` have passed since `start`, pumping
// at least once. Between pumps it sleeps until the next event or the
// deadline, so the pacing costs no CPU.
static void PumpFor(uint32_t start, uint32_t min_ms)
{
    for (;;) {
        quit = static_cast<uint8_t>(PumpMessages());
        if (quit == 0xFF)
            return;
        uint32_t elapsed = GetClockMs() - start;
        Sweep();
        if (elapsed >= min_ms)
            return;
        WaitMessages(min_ms - elapsed);
    }
}

static void FramePass(bool *ringing)
{
    Sweep();
    uint32_t frame_start = GetClockMs();
    uint32_t hold_off = static_cast<uint32_t>(HandleKeys());
    Sweep();
    ClearScreen(nullptr);
    Sweep();
    // One clock reading serves the picture and the ringing of the pass.
    time_t now = time(nullptr);
    DrawScreen(now);
    Sweep();
    RingingStep(ringing, now);
    DescribeScreen(now, *ringing);
    // The pause after a key counts from the frame's start: a quiet wait for
    // the next event is part of it, so that the pause never falls on that
    // event's key.
    PumpFor(frame_start, hold_off == 0 ? 16 : 16 + hold_off + 1);
    Sweep();
}

int WinMain(void)
{
    bool ringing = false;

    SetLogOutput(0);
    SetWindowStyle(5);
    SetWindowIcon(1001);
    SetWindowTitle(APP_TITLE);
    ChangeWindowMode(1);
    SetRunWhenInactive(1);
    SetScreenMode(640, 480, 32, 60);
    if (PlatformInit() == -1)
        return -1;
    const char *assets = EnterFolders();

    LoadImages(assets);
    LoadSounds(assets);
    LoadSettings();
    while (quit == 0)
        FramePass(&ringing);
    PlatformEnd();
    return 0;
}
