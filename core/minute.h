// The local wall-clock minute, as the display shows it and the alarm
// compares it: five characters "HH:MM" on the 24-hour clock. The time is
// always passed in, so that one frame shows and tests one reading.
#ifndef CORE_MINUTE_H
#define CORE_MINUTE_H

#include <time.h>

enum { TIME_TEXT_SIZE = 64 };

// "%H:%M" of the local time at t; empty when t cannot be converted, so that
// no stale text is shown or compared.
void LocalMinuteText(time_t t, char text[TIME_TEXT_SIZE]);

// "%02d:%02d": the alarm time, or the countdown.
void HourMinuteText(int hour, int minutes, char text[TIME_TEXT_SIZE]);

// 1 while the local minute at `now` reads hour:minutes, else 0.
int IsLocalMinute(time_t now, int hour, int minutes);

// Minutes counted by stepping the local time from `now` forward until its
// text reads the alarm time; stepping the real clock rather than
// subtracting keeps the count right across daylight-saving changes.
// Worked out once per minute and alarm time; later calls in the same
// minute take the kept answer.
int CountdownSteps(time_t now, int hour, int minutes);

// The wall-clock second at which the alarm minute counted down from `now`
// begins: local minutes turn on whole minutes of the epoch in every real zone.
time_t AlarmMinuteStart(time_t now, int hour, int minutes);

#endif
