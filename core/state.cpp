/*
 * Defines the shared state; the program starts disarmed at 00:00.
 */
#include "core/state.h"

int8_t alarm_hour = 0;
int8_t alarm_minutes = 0;
int8_t alarm_sound_no = 0;
uint8_t alarm_on = 0;
uint8_t cursor = CURSOR_TIME;

const char *const ALARM_SOUND_NAMES[3] = {"CALLING", "EMARGENCY", "SIREN"};
