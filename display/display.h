#ifndef DISPLAY_DISPLAY_H
#define DISPLAY_DISPLAY_H

#include <stdint.h>
#include <time.h>

// Draws the whole frame from the shared state and the local clock onto a
// freshly cleared surface.
void DrawScreen(void);

// DrawScreen for the clock reading `now`; the readout, the hands and the
// countdown of the frame all come from this one value.
void DrawScreenAt(time_t now);

// Hour and minute hands of one dial whose centre is (centre_x, 103).
void DrawClockHands(int8_t hours, int8_t minutes, int centre_x);

// Minutes counted by stepping the local time from `now` forward until its
// "%H:%M" text reads the alarm time; stepping the real clock rather than
// subtracting keeps the count right across daylight-saving changes.
int CountdownSteps(time_t now, int hour, int minutes);

#endif
