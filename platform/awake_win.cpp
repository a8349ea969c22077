// The screen kept lit while the window has the focus, and the machine awake
// too while the alarm rings: Windows holds both as long as the thread that
// asked says so, until it says otherwise.
#include <windows.h>

#include "platform/internal.h"

int SysKeepAwake(SDL_Window *, int, int level)
{
    EXECUTION_STATE state = ES_CONTINUOUS;
    if (level != AWAKE_NONE)
        state |= ES_DISPLAY_REQUIRED;
    if (level == AWAKE_RINGING)
        state |= ES_SYSTEM_REQUIRED;
    return SetThreadExecutionState(state) ? 0 : -1;
}
