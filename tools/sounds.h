// The feedback sounds and the three looping alarm sounds.
#ifndef TOOLS_SOUNDS_H
#define TOOLS_SOUNDS_H

#include <string>

// Writes SOUND/*.wav and SOUND/*.mp3 under dir.
void MakeSounds(const std::string &dir);

#endif
