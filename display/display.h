#ifndef DISPLAY_DISPLAY_H
#define DISPLAY_DISPLAY_H

#include <stdint.h>

// Draws the whole frame from the shared state and the local clock onto a
// freshly cleared surface.
void DrawScreen(void);

// Hour and minute hands of one dial whose centre is (centre_x, 103).
void DrawClockHands(int8_t hours, int8_t minutes, int centre_x);

#endif
