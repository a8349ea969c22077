/*
 * Loads the pictures and sounds into global handles. Two tables pair a relative path with the
 * address of its handle; each loader walks one table, puts the folder before the path, loads the
 * file and stores what Checked hands back. A handle is -1 both before loading and after a failed
 * load, so users of the handles have one value to test.
 */
#include "core/assets.h"

#include <stdio.h>

#include "platform/platform.h"

int image_wood1 = -1;
int image_clock = -1;
int image_stop_watch = -1;
int image_plate_now = -1;
int image_plate_alarm = -1;
int image_plate_time_remaining = -1;
int image_alarm_time_setting = -1;
int image_alarm_sound_setting = -1;
int image_frame = -1;
int image_alarm_on = -1;
int image_alarm_off = -1;

int sound_cursor = -1;
int sound_commit = -1;
int sound_cancel = -1;
// The slots follow the order of ALARM_SOUND_NAMES, so a change to either order must be made in
// both.
int sound_alarm[3] = {-1, -1, -1};

namespace {

struct Asset {
    const char *path;
    int *handle;
};

// Load order matters only for start-up time; the paths are fixed.
const Asset IMAGES[] = {
    {"IMAGE\\wood1.jpg", &image_wood1},
    {"IMAGE\\clock.png", &image_clock},
    {"IMAGE\\STOP_WATCH.png", &image_stop_watch},
    {"IMAGE\\PLATE_NOW.png", &image_plate_now},
    {"IMAGE\\PLATE_ALARM.png", &image_plate_alarm},
    {"IMAGE\\PLATE_TIME_REMAINING.png", &image_plate_time_remaining},
    {"IMAGE\\ALARM_TIME_SETTING.png", &image_alarm_time_setting},
    {"IMAGE\\ALARM_SOUND_SETTING.png", &image_alarm_sound_setting},
    {"IMAGE\\FRAME.png", &image_frame},
    {"IMAGE\\ALARM_ON.png", &image_alarm_on},
    {"IMAGE\\ALARM_OFF.png", &image_alarm_off},
};

const Asset SOUNDS[] = {
    {"SOUND\\CURSOR_SOUND.wav", &sound_cursor},
    {"SOUND\\COMMIT.wav", &sound_commit},
    {"SOUND\\CANCEL.wav", &sound_cancel},
    {"SOUND\\calling.mp3", &sound_alarm[0]},
    {"SOUND\\emargency_calling.mp3", &sound_alarm[1]},
    {"SOUND\\factory_siren1.mp3", &sound_alarm[2]},
};

// The clock runs on without a file that does not load, so it names the
// file once, at start-up, as the system writes its path, with the reason.
int Checked(const char *path, int handle)
{
    if (handle == -1) {
        char shown[4096];
        NativePath(path, shown, sizeof shown);
        LogLine("cannot load %s: %s", shown, LoadError());
    }
    // A failure is passed on as -1 rather than ending the load, so the remaining files still get
    // their turn.
    return handle;
}

} // namespace

void LoadImages(const char *folder)
{
    char path[4096];
    for (const Asset &a : IMAGES) {
        // Joined without a separator: a folder "/a" would give "/aIMAGE\wood1.jpg".
        snprintf(path, sizeof path, "%s%s", folder, a.path);
        *a.handle = Checked(path, LoadImageFile(path, 0));
    }
}

void LoadSounds(const char *folder)
{
    char path[4096];
    for (const Asset &a : SOUNDS) {
        snprintf(path, sizeof path, "%s%s", folder, a.path);
        *a.handle = Checked(path, LoadSoundFile(path, 3, -1));
    }
}
