// State shared by the display, the keys, the ringing and the settings files.
#ifndef CORE_STATE_H
#define CORE_STATE_H

#include <stdint.h>

#define APP_TITLE "VARNELLO VERSION " VARNELLO_VERSION // VARNELLO_VERSION: from the build

enum {
    CURSOR_TIME = 10,
    CURSOR_HOUR = 11,
    CURSOR_MINUTES = 12,
    CURSOR_SOUND = 20,
    CURSOR_SOUND_SELECT = 21,
};

extern int8_t alarm_hour;     // 0..23
extern int8_t alarm_minutes;  // 0..59
extern int8_t alarm_sound_no; // 0..2, indexes ALARM_SOUND_NAMES and sound_alarm
extern uint8_t alarm_on;      // 1 while armed; never stored
extern uint8_t cursor;        // one of the CURSOR_ codes

extern const char *const ALARM_SOUND_NAMES[3];

#endif
