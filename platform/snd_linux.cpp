// What the sound code needs of Linux beside SDL: quiet libraries and memory
// given back.
#include <malloc.h>

#include <alsa/asoundlib.h>

#include "platform/internal.h"

// ALSA writes its own lines to stderr (eight of them when no sound server
// and no card answers) every time SDL tries a device; SDL says what failed.
static void IgnoreAlsaError(const char *, int, const char *, int, const char *, ...) {}

void SysQuietSoundLibrary(void)
{
    snd_lib_error_set_handler(IgnoreAlsaError);
}

void SysReturnFreeMemory(void)
{
    malloc_trim(0);
}
