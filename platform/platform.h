// The operations the clock needs from the machine: window, message pump,
// drawing surface, images, text, keyboard and sound. Only this folder talks
// to SDL, cairo, FreeType and the codecs; the rest of the program calls these.
//
// Results follow one rule: 0 (or a new handle) on success, -1 on failure.
// Every operation that takes a handle does nothing and returns -1 for -1.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

// Settings, recorded before PlatformInit and applied when it makes the window.
int SetLogOutput(int on);
int SetWindowStyle(int style);  // presets 0..11, any other is refused
int SetWindowIcon(int icon_id); // the icon group built into the executable
int SetWindowTitle(const char *title);
int ChangeWindowMode(int windowed);
int SetRunWhenInactive(int run);
int SetScreenMode(int width, int height, int color_bits, int refresh_hz);

// Writes one line to standard error after the program's name and a colon,
// the form of every message the program gives.
void LogLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Makes and shows the window and starts drawing, keyboard and sound.
// -1 when there is no display, or another copy of the program runs here.
int PlatformInit(void);

// Handles every pending window event, presents a changed surface on its
// 32 ms refresh tick while the window counts as active, and returns at once.
// 0 while the window lives; -1 once it has been closed, and ever after.
int PumpMessages(void);

// Sleeps until an event is pending, the refresh tick is due for a frame not
// yet shown, or `ms` have passed, whichever comes first. Lets the frame loop
// wait without spinning. While no key is held and the frame drawn is shown,
// nothing but an event or the turn of the wall-clock minute can change the
// picture: the sleep then lasts until either comes, however short `ms` is.
// Setting the clock and resuming from suspend end it at once.
void WaitMessages(uint32_t ms);

// Wall-clock milliseconds from an arbitrary start; only differences count.
uint32_t GetClockMs(void);

// The local time at t, by the system's zone and daylight-saving rules.
int LocalTime(time_t t, struct tm *out);

int ClearScreen(const void *rect); // rect must be null: the whole surface
int PlatformEnd(void);

// The windows that the activation sweep walks over. On this platform that is
// the program's own window only; the callback returns non-zero to go on.
typedef intptr_t WindowHandle;
typedef int (*WindowCallback)(WindowHandle window, const void *param);
int EnumTopWindows(WindowCallback callback, const void *param);
int GetWindowCaption(WindowHandle window, char *buffer, int size);
int ActivateWindow(WindowHandle window); // counts the window as active again

// While on, the window asks for the user's attention (the desktop marks it,
// on its task bar for one), focused or not, and the screen is lit and stays
// lit and the machine does not go to sleep on idle, until it is turned off.
int RequestAttention(int on);

// A desktop notification while the alarm rings, with one button, Stop,
// where the desktop shows notifications with buttons (otherwise nothing
// shows, and the first try says why on stderr). Asking never waits on the
// desktop. Show replaces what an earlier call showed.
int ShowNotification(const char *title, const char *text);
int WithdrawNotification(void);
// 1 once after Stop was pressed on the notification shown now, else 0.
// The press wakes WaitMessages.
int NotificationStopped(void);

// What a screen reader reads in the window: its items in reading order, in
// the words and digits the screen shows, and the one that has the keyboard
// focus (-1 for none). A spin button carries the number it shows and its
// text; a toggle is on or off; an alert is spoken as soon as it appears,
// with its description after its name. The caller says only what changed
// since its last call; the platform sends on, never waiting for a reader,
// and sends nothing while no screen reader listens.
enum AccessRole { ACCESS_LABEL, ACCESS_SPIN, ACCESS_TOGGLE, ACCESS_ALERT };
enum { ACCESS_MAX_ITEMS = 12, ACCESS_TEXT_SIZE = 96 };
struct AccessItem {
    AccessRole role;
    char name[ACCESS_TEXT_SIZE];
    char text[ACCESS_TEXT_SIZE]; // spin: the value as shown; alert: its description
    int number;                  // spin: the value; toggle: 1 while on
    int focusable;               // label: the focus may come to it
};
int ShowAccessible(const AccessItem *items, int count, int focus);

// Images. kind 0 is the ordinary image; PNG keeps its alpha, and pure black
// is transparent in an image without alpha. Rectangles exclude x2 and y2.
// A file of more than IMAGE_MAX_FILE_BYTES, or one that declares more than
// IMAGE_MAX_PIXELS pixels, is refused before it is read or decoded.
enum { IMAGE_MAX_PIXELS = 2048 * 2048, IMAGE_MAX_FILE_BYTES = 32 << 20 };
int LoadImageFile(const char *path, int kind);
// Why the last LoadImageFile or LoadSoundFile that gave -1 failed, in words
// for the user.
const char *LoadError(void);
int DrawImage(int x, int y, int image, int transparent);
int DrawImageStretched(int x1, int y1, int x2, int y2, int image, int transparent);
uint32_t MakeColor(int red, int green, int blue); // 0xFFRRGGBB
int FillBox(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int DrawSmoothLine(float x1, float y1, float x2, float y2, uint32_t color, float thickness);

// Text in the default face (fixed pitch, weight 600, one-bit glyphs);
// (x, y) is the top-left corner of the line.
int SetTextSize(int size);
int DrawTextFormat(int x, int y, uint32_t color, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Keyboard, polled as held keys of the program's own window. The keys are
// taken by position: the keypad's Enter and arrows do not count.
enum {
    KEY_ESCAPE = 1,
    KEY_ENTER = 28,
    KEY_UP = 200,
    KEY_LEFT = 203,
    KEY_RIGHT = 205,
    KEY_DOWN = 208,
};
int IsKeyDown(int key_code);

// Sounds: WAV or MP3, decoded whole. A load looks at the file (its size,
// kind and length) and gives the handle at once; the decoding follows on
// the sound thread, and a start made before it is done plays when it is (a
// file that fails to decode after all is named on stderr then, and stays
// silent). Each handle owns `buffers` copies that can play at once; a start takes the next copy in turn. The
// sound device is open only while a sound plays, and some seconds after; a
// start opens it (within a few milliseconds) and returns at once. While no
// device can be opened a sound played once is dropped and a loop waits for
// one; either is said once on stderr. A file of more than
// SOUND_MAX_FILE_BYTES, or one that plays longer than SOUND_MAX_SECONDS, is
// refused before it is decoded.
enum { PLAY_ONCE = 1, PLAY_LOOP = 3 };
enum { SOUND_MAX_FILE_BYTES = 64 << 20, SOUND_MAX_SECONDS = 5 * 60 };
int LoadSoundFile(const char *path, int buffers, int joined_handle);
int StartSound(int sound, int play_type, int from_start);
int HaltSound(int sound);
// A sound will start at the wall-clock second `when`: from some seconds
// before, the platform holds a working sound device, so that the start is
// heard at once whatever the sound server did meanwhile. 0 cancels; a call
// with the same second as the last does nothing.
int PrepareSound(time_t when);

// The machine is asked to wake from sleep at the wall-clock second `when`,
// where the system lets the program ask; where it does not, one line on
// stderr says why. 0 cancels; a call with the same second as the last does
// nothing. Asking never waits on the system.
int PrepareWake(time_t when);

// Where the program keeps its files, chosen once PlatformInit has succeeded.
// The program is installed when the data folder that the install rules lay
// out beside its executable holds IMAGE (on Windows: when the setup program's
// mark, a file named "installed", stands beside the executable): it then
// reads its pictures and sounds from there, whose path (ending in the
// folder separator) is returned, and the working directory becomes the
// user's own state folder, made when missing, where the settings are kept.
// When that folder cannot be made or is not the user's own (see
// CanSaveHere), a line on stderr says so and the program runs on without
// settings: the relative paths below then name no file. Any other copy is
// portable: everything stays in the working directory, and "" is returned.
const char *EnterFolders(void);

// 1 when the settings may be written in the working directory: a folder of
// the user's own that no other account may write to. Otherwise 0, said in
// one line on stderr unless EnterFolders said why already.
int CanSaveHere(void);

// Files, named as the program writes them: relative to the working
// directory, with '\' between folder and file name. The writes below land
// only in folders of the user's own that no other account may write to, and
// follow only the links that the user or the system made; a file or folder
// reached otherwise counts as one that cannot be written.

// The program's own form of a path in the form the system's file functions
// take and its messages show: on Linux with '/' between folder and name.
void NativePath(const char *path, char *out, size_t size);
// Makes the file, or empties it when it exists, as fopen's "w+" does.
int CreateEmptyFile(const char *path);
// Opens a regular file for reading ("r" or "rb"); null for anything else, a
// folder, a pipe or a device, which could keep the clock waiting for ever.
FILE *OpenRegularFile(const char *path, const char *mode);
// The folder is made so that no other account may write to it.
int MakeFolder(const char *path);
// Replaces the file's whole content so that at every moment, a kill or a
// power cut included, it holds either its old or its new bytes. A file that
// exists but could not be opened for writing is left alone (-1); a
// replacement keeps the old file's permissions.
int ReplaceFileContents(const char *path, const char *bytes, size_t size);

#endif
