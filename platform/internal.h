// What the files of the platform offer each other, by file. The calls
// between them form a tree: no file calls one that calls it back, however
// far round.
#ifndef PLATFORM_INTERNAL_H
#define PLATFORM_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "platform/platform.h"

// Names the program's messages, and its folders of settings and data.
#define PROGRAM_NAME "varnello"
// Names the program where the desktop shows it beside others: its sound
// stream in a volume mixer, its notification.
#define DISPLAY_NAME "VARNELLO"
// The role of the sound stream, for sound servers that take one: its own,
// so that no volume set for other kinds of sound (games, system sounds)
// silences the alarm.
#define STREAM_ROLE "Alarm"

typedef struct _cairo cairo_t;
typedef struct FT_LibraryRec_ *FT_Library;
typedef struct FT_FaceRec_ *FT_Face;
struct SDL_Window;
union SDL_Event;
struct SDL_RWops;

// log.cpp: records why a load fails, for LoadError; returns -1.
int LoadFailed(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The one line of a clock that ends because its display went away, naming
// the alarm that goes with it.
void LogDisplayLost(int armed, int ringing);

// image.cpp: a decoded picture, straight (not premultiplied) RGBA bytes, row
// after row.
struct RgbaImage {
    unsigned char *pixels; // DecodeImage's are malloc'd; the caller frees them
    int width;
    int height;
    int stride;    // bytes from a row to the next
    int has_alpha; // the file carries an alpha channel or a transparent colour
};
// PNG or JPEG, told apart by their signature bytes. 0, or -1 when broken.
int DecodeImage(const unsigned char *data, size_t size, RgbaImage *out);
// The same into the caller's pixels of the width, height and stride given,
// the size ReadImageSize told: no copy of the picture besides.
int DecodeImageInto(const unsigned char *data, size_t size, RgbaImage *into);
// The size the picture's header declares, within the picture budget,
// without decoding it. 0, or -1 when it is no picture or too large.
int ReadImageSize(const unsigned char *data, size_t size, int *width, int *height);

// draw.cpp: the surface and the recorded frame, of width x height units of
// the program's coordinates at `scale` pixels to the unit.
int DrawInit(int width, int height, int scale);
// Makes the surface anew at another scale; -1, keeping the old one, when
// it cannot be made.
int DrawSetScale(int scale);
void DrawEnd(void);
// Pixels that the window lends for its frame: 32-bit words of XRGB, as
// cairo keeps them, `stride` bytes a row. `fresh` when they may hold
// anything but the frame last drawn into them (the window made them anew).
struct FramePixels {
    unsigned char *pixels; // null when the window lends none
    int width;
    int height;
    int stride;
    int fresh;
};
// The frame brought up to date with the recording, drawn into the pixels
// the window lends where they have its size, else into pixels of its own;
// `unshown` tells whether the window has not shown it yet. Pixels lent
// before are not touched again unless lent again.
const unsigned char *FinishedFrame(const FramePixels *window, int *width, int *height, int *stride, int *unshown);
void MarkFrameShown(void);
// 1 while the frame recorded since ClearScreen has not been shown.
int FrameWaiting(void);
// 1 while the wall-clock minute has not turned since ClearScreen: the
// program's picture changes with the minute or by an event.
int RecordedThisMinute(void);
// The local time may read otherwise than the recorded frame shows it, in
// the same minute of the wall clock (the zone changed): RecordedThisMinute
// is 0 until the next ClearScreen.
void ForgetRecordedMinute(void);

// images.cpp. Sizes are the pictures' own; PaintImage takes the rectangle
// in pixels of the surface, of which ImagesSetScale tells the scale.
void ImagesInit(void);
void ImagesSetScale(int scale);
void ImagesEnd(void);
int ImageSize(int image, int *width, int *height); // -1 for an invalid handle
void PaintImage(cairo_t *cr, int image, int x1, int y1, int x2, int y2, int transparent);

// font.cpp: text in the cairo context's source colour.
void FontInit(void);
void FontEnd(void);
void PaintText(cairo_t *cr, int x, int y, int size, const char *text, int length);

// scale.cpp: the whole-number scale of a dense screen.
// 1 at 96 dots per inch and below (or unknown), 2 from 192, 3 from 288.
int ScaleForDpi(int dpi);
// The dpi of the line "Xft.dpi: N" of an X resource text, as desktops and
// xrdb set it in the root window's RESOURCE_MANAGER; 0 when it is missing
// or not a number.
int XftDpi(const char *resources);
// The scale lowered until width x height units fit the area; at least 1.
int FitScale(int scale, int width, int height, int area_width, int area_height);

// present.cpp: shows the finished frame in the window; `force` even when it
// has been shown (the window was uncovered). 1 when it was shown.
int VidPresent(SDL_Window *window, int force);
// One pixel of the finished frame, 0xAARRGGBB; 0 outside it.
uint32_t VidReadPixel(SDL_Window *window, int x, int y);

// window.cpp
SDL_Window *OwnWindow(void); // null when there is none
const char *OwnWindowTitle(void);
void MarkWindowActive(void);

// soundfile.cpp: the sound file opened, at its start, when it may be
// decoded: a regular file within the sound budget, of a kind the decoders
// know, that plays no longer than the budget where its headers tell. Else
// null, with the reason for LoadError.
FILE *OpenSoundFile(const char *path);
// A RIFF WAVE by the file's first 12 bytes; anything else is taken for MP3.
bool IsWav(const unsigned char head[12]);

// mixer.cpp: sounds decoded into the mixer's format, 16-bit at MIX_RATE
// with one or two channels, and a device that mixes them into stereo. A Pcm
// does not change once decoded and outlives every voice that plays it; the
// functions take the device's lock for the voices, which SDL's audio thread
// mixes.
static const int MIX_RATE = 44100;
struct Pcm {
    std::vector<int16_t> samples; // the channels interleaved
    int channels;
};
// The WAV or MP3 in `file`, which it closes: false with the reason in `why`.
bool DecodeSound(SDL_RWops *file, Pcm *pcm, char *why, size_t why_size);
struct Mixer;
// Null, with SDL's error, when the audio driver started opens no device.
Mixer *MixerOpen(int voices);
void MixerClose(Mixer *m);
void MixerSetVoices(Mixer *m, int voices);
void MixerPlay(Mixer *m, int voice, const Pcm *pcm, bool loop);
void MixerHalt(Mixer *m, int voice);
bool MixerPlaying(Mixer *m, int voice);
bool MixerAnyPlaying(Mixer *m);
// The device was lost, or has mixed nothing for `stalled_ms`.
bool MixerGone(const Mixer *m, uint32_t stalled_ms);

// snd.cpp
void SndInit(void);
// -1 when the sound device did not close within a moment (a sound server
// that hangs): it is left to the process's end, and SDL must not be ended.
int SndEnd(void);
// 1 while a sound is prepared for a coming second: an armed alarm.
int SndPrepared(void);
// The wall clock was set: the sound thread reads it again for the second
// that PrepareSound gave.
void SndClockSet(void);

// notify_<os>.cpp: the notification's own thread, from the window's start
// to its end; and 1 while a press of Stop waits for NotificationStopped.
void NotifyInit(void);
void NotifyEnd(void);
int NotifyStopWaiting(void);
// notify_linux.cpp, before SDL starts: 1 when the session bus answered in
// time (half a second); the notification's thread then takes over that
// connection.
int NotifyFindBus(void);

// access_<os>.cpp: what a screen reader reads, from the window's first
// frame to its end; its own thread where the system's interface needs one.
// `active` while the window has the keyboard focus, which the reader's
// focus follows.
void AccessInit(const char *title, int active);
void AccessEnd(void);
void AccessWindowActive(int active);

// x11.cpp, window_win.cpp: the window on the desktop. Before SDL starts its
// video: the driver, what the window's class needs, and the handling of
// the display's errors. `fallback` after the first choice failed: -1 when
// there is nothing else to try.
int SysPrepareVideo(const char *title, int fallback);
void SysSetWindowIcon(SDL_Window *window);
int SysRequestAttention(SDL_Window *window, int on);
// x11.cpp only (Windows keeps the screen lit in awake_win.cpp). How far the
// screen and the machine are kept awake: not at all; the
// screen saver declined, while the window has the focus; the screen lit
// and the machine awake, while the alarm rings.
enum { AWAKE_NONE, AWAKE_FOCUSED, AWAKE_RINGING };
// From AWAKE_FOCUSED on the screen saver and monitor power wait; going to
// AWAKE_RINGING also ends an active screen saver and turns a monitor that
// was switched off on. `was` is the last level asked for.
int SysKeepScreenLit(SDL_Window *window, int was, int level);
// The desktop's scale for the window, before it is fitted to the screen;
// 1 when the desktop tells none. From the first call on, SysScaleEvent can
// tell the events that may change it.
int SysWindowScale(SDL_Window *window);
// 1 when the event tells that the window's scale may have changed, as when
// it moves to a screen of another density.
int SysScaleEvent(const SDL_Event *event);
// The width and height that the window's frame and title bar add to its
// client area, where the system tells them before the window shows; 0
// where it does not. `width` x `height` is the window's size in units, for
// a system that asks for the window's size at another density itself.
void SysWindowFrame(SDL_Window *window, int width, int height, int *frame_width, int *frame_height);

// wayland.cpp, window_win.cpp: the window's frames where SDL cannot show
// them without OpenGL, natively on Wayland. SysStartFrames readies what the
// window's frames of width x height pixels need there: -1, with SDL's error
// set, when they cannot be shown. SysShowFrame gives 1 when it showed the
// frame, 0 when it cannot yet, -1 when SDL's window surface shows frames.
int SysStartFrames(SDL_Window *window, int width, int height);
int SysShowFrame(const unsigned char *pixels, int width, int height, int stride);
// 1 while SysShowFrame shows the frames, so that SDL's window surface is
// not asked for.
int SysShowsFrames(void);
void SysEndFrames(void);
// 1 when the desktop measures the window in units of its scale and shows a
// frame of that many pixels a unit as dense as it is; 0 when the window's
// size is in pixels.
int SysWindowInUnits(SDL_Window *window);
// Another program may take the window away. Each window made is watched,
// and the frame loop hands every event to SysWindowEvent; the window's fate
// is 0 while it lives. A window is let go of before SDL destroys it.
enum { WINDOW_GONE = 1, DISPLAY_LOST = 2 };
void SysWatchWindow(SDL_Window *window);
void SysWindowEvent(const SDL_Event *event);
// DISPLAY_LOST also when the connection to the display failed by itself (the
// server or compositor ended).
int SysWindowFate(void);
void SysLetGoOfWindow(SDL_Window *window);

// guard_<os>.cpp: -1, said on stderr, when this copy must not start:
// another copy of the user's holds the guard on this display (and has been
// asked to raise its window), or the guard cannot be taken.
int SysTakeGuard(const char *title);
// The type of the SDL event that asks to raise the window; it comes in
// through the event queue like any other.
uint32_t SysRaiseEvent(void);
void SysReleaseGuard(void);

// fonts_<os>.cpp: the face of all text, opened. 0, or -1 when none opens.
int SysOpenFontFace(FT_Library library, FT_Face *face);

// clock_<os>.cpp: the wall clock in milliseconds since the epoch (SDL's
// ticks are not).
int64_t SysWallClockMs(void);
// The watch on the wall clock, from the window's start to its end: an SDL
// event, which SysClockWasSet tells, comes when the clock is set, the
// machine resumes from suspend or the machine's time zone changes; telling
// one of the last, SysClockWasSet has the local time read in the new zone.
// SysClockWatched is 0 when none can come.
void SysClockStart(void);
void SysClockEnd(void);
int SysClockWatched(void);
int SysClockWasSet(const SDL_Event *event);

// awake_<os>.cpp: the screen kept lit by `level` (SysKeepScreenLit), and at
// AWAKE_RINGING the machine kept from sleeping on idle; nothing is held at
// AWAKE_NONE. Asking never waits on the system.
int SysKeepAwake(SDL_Window *window, int was, int level);

// snd_<os>.cpp: keeps the sound libraries below SDL from writing to stderr
// themselves, gives the pages of freed memory back to the system, and names
// the sound stream where SDL's hints do not reach.
void SysQuietSoundLibrary(void);
void SysReturnFreeMemory(void);
void SysNameSoundStream(void);

// files_<os>.cpp: OpenRegularFile, telling why it gave null in `why`
// (which may be null). It keeps no state, so any thread may call it.
struct OpenFailure {
    char text[128];
};
FILE *OpenRegular(const char *path, const char *mode, OpenFailure *why);

#endif
