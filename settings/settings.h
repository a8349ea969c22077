#ifndef SETTINGS_SETTINGS_H
#define SETTINGS_SETTINGS_H

#include <stdint.h>

// Characters in the file plus one, or 0 (after a BEL on standard output)
// when it cannot be opened.
int32_t CountFileChars(const char *path);

// The whole file as a new NUL-terminated buffer that the caller frees, or
// null when it cannot be read.
char *ReadTextFile(const char *path);

// Reads the alarm time and sound from SAVE_DATA; keeps what is in memory
// for a file that is missing or out of range.
void LoadSettings(void);

// Writes the alarm time and sound to SAVE_DATA.
void SaveSettings(void);

#endif
