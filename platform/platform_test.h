// Seams for the tests: the program itself never calls these.
#ifndef PLATFORM_PLATFORM_TEST_H
#define PLATFORM_PLATFORM_TEST_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

// From the first call on, IsKeyDown reads this state instead of the keyboard.
void TestSetKeyDown(int key_code, int down);

// Finishes the drawing done since ClearScreen and reads one pixel, 0xAARRGGBB,
// at (x, y) in pixels of the surface.
uint32_t TestReadPixel(int x, int y);
// Draws from now on at `scale` pixels to the unit, as on a dense screen.
int TestSetScale(int scale);
// The scale of the window on an X desktop with these resources (as in the
// root window's RESOURCE_MANAGER) and a work area of this size.
int TestScaleFor(const char *resources, int area_width, int area_height);

// Bit i is set while copy i of the sound plays (TestSoundPlaying) or plays
// in a loop (TestSoundLooping); 0 for an invalid handle.
int TestSoundPlaying(int sound);
int TestSoundLooping(int sound);

// The last second given to PrepareSound; 0 when none or cancelled.
time_t TestPreparedSound(void);
// 1 while the sound device is open.
int TestSoundDeviceOpen(void);
// Handles the sound device as lost, as when its sound server ends.
void TestLoseSoundDevice(void);

// The folder EnterFolders takes for the executable's own; null for the real one.
void TestSetProgramFolder(const char *folder);

// Stop pressed on the notification shown now, as the desktop would report
// it: 0, or -1 when none shows (none ever on a platform without them).
int TestPressStop(void);

// How many times ShowAccessible was called, and what the last call told
// (items holds ACCESS_MAX_ITEMS).
struct AccessItem;
int TestAccessibleTold(AccessItem *items, int *count, int *focus);

// The name the one-copy guard gives the X display `display`.
void TestDisplayKey(const char *display, char *out, size_t size);

#endif
