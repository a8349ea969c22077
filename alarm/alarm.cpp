#include "alarm/alarm.h"

// stub: replaced by the keys and the ringing
int HandleKeys(void) { return 0; }
uint8_t IsAlarmTime(void) { return 0; }
void RingingStep(bool *) {}
