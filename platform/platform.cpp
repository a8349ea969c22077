/*
 * Answers the platform calls with fixed results, touching no window, file or device: start-up,
 * message pumping and loading report failure, settings report success, and only MakeColor computes
 * its result.
 */
#include "platform/platform.h"

// stub: replaced by the SDL, cairo and SDL_mixer layer
int SetLogOutput(int) { return 0; }
int SetWindowStyle(int) { return 0; }
int SetWindowIcon(int) { return 0; }
int SetWindowTitle(const char *) { return 0; }
int ChangeWindowMode(int) { return 0; }
int SetRunWhenInactive(int) { return 0; }
int SetScreenMode(int, int, int, int) { return 0; }
int PlatformInit(void) { return -1; }
// -1 means the window has closed, so a loop that runs while this gives 0 ends at its first call.
int PumpMessages(void) { return -1; }
void WaitMessages(uint32_t) {}
// The clock stands still: the difference between two readings is 0.
uint32_t GetClockMs(void) { return 0; }
int ClearScreen(const void *) { return 0; }
int PlatformEnd(void) { return 0; }
int EnumTopWindows(WindowCallback, const void *) { return 0; }
int GetWindowCaption(WindowHandle, char *, int) { return 0; }
int ActivateWindow(WindowHandle) { return 0; }
int LoadImageFile(const char *, int) { return -1; }
int DrawImage(int, int, int, int) { return -1; }
int DrawImageStretched(int, int, int, int, int, int) { return -1; }
// Nothing masks the parts, so each must be 0 to 255 or it spills into its neighbours; 255, 128, 0
// gives 0xFFFF8000.
uint32_t MakeColor(int r, int g, int b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }
int FillBox(int, int, int, int, uint32_t, int) { return 0; }
int DrawSmoothLine(float, float, float, float, uint32_t, float) { return 0; }
int SetTextSize(int) { return 0; }
int DrawTextFormat(int, int, uint32_t, const char *, ...) { return 0; }
int IsKeyDown(int) { return 0; }
int LoadSoundFile(const char *, int, int) { return -1; }
int StartSound(int, int, int) { return -1; }
int HaltSound(int) { return -1; }
