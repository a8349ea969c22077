// What the sound code needs of Windows beside SDL.
#include "platform/internal.h"

// The sound libraries here print nothing of their own.
void SysQuietSoundLibrary(void)
{
}

// The heap gives freed pages back to the system itself.
void SysReturnFreeMemory(void)
{
}

// SDL's hints are all that names the stream here.
void SysNameSoundStream(void)
{
}
