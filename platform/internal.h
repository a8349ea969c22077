// What the parts of the platform share. The drawing half (draw, images,
// font) knows cairo and FreeType only; the window half knows SDL; the sys_
// file of each operating system holds what differs between them.
#ifndef PLATFORM_INTERNAL_H
#define PLATFORM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

// Names the program's messages, and its folders of settings and data.
#define PROGRAM_NAME "varnello"

typedef struct _cairo cairo_t;
struct SDL_Window;

extern int screen_width;
extern int screen_height;

// Decoded picture: straight (not premultiplied) RGBA bytes, row after row.
struct RgbaImage {
    unsigned char *pixels; // malloc'd; the caller frees it
    int width;
    int height;
    int has_alpha; // the file carries an alpha channel or a transparent colour
};
// PNG or JPEG, told apart by their signature bytes. 0, or -1 when broken.
int DecodeImage(const unsigned char *data, size_t size, RgbaImage *out);

// draw.cpp: the surface and the recorded frame.
int DrawInit(void);
void DrawEnd(void);
int DrawRunning(void);
// The surface brought up to date with the recorded frame; `unshown` tells
// whether it changed since the last call.
const unsigned char *FinishedFrame(int *stride, int *unshown);
// 1 while the frame recorded since ClearScreen has not been shown.
int FrameWaiting(void);
// 1 while the wall-clock minute has not turned since ClearScreen: the
// program's picture changes with the minute or by an event.
int RecordedThisMinute(void);
void SetSourceColor(cairo_t *cr, uint32_t color);

// images.cpp
int ImageSize(int image, int *width, int *height); // -1 for an invalid handle
void PaintImage(cairo_t *cr, int image, int x1, int y1, int x2, int y2, int transparent);
void ImagesEnd(void);

// font.cpp
void FontInit(void);
void FontEnd(void);
void PaintText(cairo_t *cr, int x, int y, int size, uint32_t color, const char *text, int length);

// present.cpp: copies the finished frame into the window; `force` even when
// it has not changed (the window was uncovered). 1 when it copied.
int VidPresent(SDL_Window *window, int force);

// window.cpp
SDL_Window *OwnWindow(void); // null when there is none
const char *OwnWindowTitle(void);
void MarkWindowActive(void);

// snd.cpp
void SndInit(void);
void SndEnd(void);

// window.cpp: records why a load fails, for LoadError; returns -1.
int LoadFailed(const char *format, ...) __attribute__((format(printf, 1, 2)));

// sys_<os>.cpp
// Before SDL starts its video: the driver, what the window's class needs,
// and the handling of the display's errors.
void SysPrepareVideo(const char *title);
// -1, said on stderr, when this copy must not start: another copy of the
// user's holds the guard on this display (and has been asked to raise its
// window), or the guard cannot be taken.
int SysTakeGuard(const char *title);
// The type of the SDL event that asks to raise the window; it comes in
// through the event queue like any other.
uint32_t SysRaiseEvent(void);
void SysReleaseGuard(void);
void SysSetWindowIcon(SDL_Window *window);
const char *SysOpenError(void); // why the last OpenRegularFile gave null
int SysFindFontFile(char *path, size_t size, int *index);
// The wall clock in milliseconds since the epoch (SDL's ticks are not).
int64_t SysWallClockMs(void);
// Keeps the sound libraries below SDL from writing to stderr themselves.
void SysQuietSoundLibrary(void);
// Gives the pages of freed memory back to the system.
void SysReturnFreeMemory(void);
// The program's own form of a path ('\\' between folder and name) in the
// form the system's file functions take.
void SysNativePath(const char *path, char *out, size_t size);

#endif
