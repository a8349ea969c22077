#include "display/display.h"

// stub: replaced by the clock face
void DrawScreen(void) {}
void DrawClockHands(int8_t, int8_t, int) {}
