#ifndef ALARM_ALARM_H
#define ALARM_ALARM_H

#include <stdint.h>
#include <time.h>

// Reads the held keys once and acts on the first that counts; returns the
// hold-off in milliseconds (0, 50 or 100) that paces a held key. Stop on
// the ringing alarm's notification counts as Escape.
int HandleKeys(void);

// 1 while the local wall-clock minute at `now` equals the alarm time.
uint8_t IsAlarmTime(time_t now);

// Starts the looping alarm sound when the armed alarm's minute has come at
// `now` and halts it once disarmed; while armed and not ringing, has the
// sound prepared for the alarm minute; while ringing, the window asks for
// attention and a desktop notification offers Stop. When the chosen alarm
// sound did not load, another sound that did rings. `ringing` belongs to
// the frame loop.
void RingingStep(bool *ringing, time_t now);

#endif
