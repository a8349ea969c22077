// What the sound code needs of Linux beside SDL: quiet libraries, memory
// given back, and the stream's name.
#include <malloc.h>
#include <stdlib.h>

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

// SDL 2.26 passes the names and (to PipeWire only) the role; the icon, and
// the role for PulseAudio, the sound libraries take from the environment.
// A value the user set there stays.
void SysNameSoundStream(void)
{
    setenv("PULSE_PROP_application.icon_name", VARNELLO_APP_ID, 0);
    setenv("PULSE_PROP_media.role", STREAM_ROLE, 0);
    setenv("PIPEWIRE_PROPS", "{ application.icon-name = \"" VARNELLO_APP_ID "\" }", 0);
}
