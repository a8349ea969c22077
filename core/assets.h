// Handles of the images and sounds, loaded once at start-up; -1 where a file
// was missing or broken (every platform operation ignores -1).
#ifndef CORE_ASSETS_H
#define CORE_ASSETS_H

extern int image_wood1;
extern int image_clock;
extern int image_stop_watch;
extern int image_plate_now;
extern int image_plate_alarm;
extern int image_plate_time_remaining;
extern int image_alarm_time_setting;
extern int image_alarm_sound_setting;
extern int image_frame;
extern int image_alarm_on;
extern int image_alarm_off;

extern int sound_cursor;
extern int sound_commit;
extern int sound_cancel;
extern int sound_alarm[3]; // by alarm_sound_no

// Loads the files of the table from `folder`: "" for the working directory,
// else a path ending in '/'. Each file that does not load is named on
// standard error, with the reason.
void LoadImages(const char *folder);
void LoadSounds(const char *folder);

#endif
