#ifndef DISPLAY_DISPLAY_H
#define DISPLAY_DISPLAY_H

#include <stdint.h>
#include <time.h>

// Draws the whole frame onto a freshly cleared surface from the shared state
// and the clock reading `now`: the readout, the hands and the countdown of
// one frame all come from this one value.
void DrawScreen(time_t now);

// Hour and minute hands of one dial whose centre is (centre_x, 103).
void DrawClockHands(int8_t hours, int8_t minutes, int centre_x);

// Tells the platform what a screen reader reads in the window, from the
// same state and clock reading as the frame drawn; only a change is told.
// `ringing` belongs to the frame loop.
void DescribeScreen(time_t now, bool ringing);

#endif
