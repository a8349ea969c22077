#ifndef SETTINGS_SETTINGS_H
#define SETTINGS_SETTINGS_H

#include <stdint.h>

// Characters in the file plus one, or 0 (after a BEL on standard output)
// when it cannot be opened.
int32_t CountFileChars(const char *path);

// The whole file as a new NUL-terminated buffer that the caller frees, or
// null when it cannot be read.
char *ReadTextFile(const char *path);

// The decimal number at the start of text as atoi reads it (leading white
// space, one optional sign, digits), pinned to the nearer 32-bit bound when
// it does not fit, where atoi itself would be undefined.
int32_t DecimalToInt32(const char *text);

// The setting that the file text gives: its number when that, taken as an
// unsigned 32-bit value, is at most max_value; otherwise old_value.
int8_t SettingFromText(const char *text, int8_t old_value, uint32_t max_value);

// Reads the alarm time and sound from SAVE_DATA; keeps what is in memory
// for a file that is missing or out of range.
void LoadSettings(void);

// Writes the alarm time and sound to SAVE_DATA, replacing each file whole so
// that it holds its old or its new digits at every moment. Nothing at all
// when the probe file ACCESS cannot be written.
void SaveSettings(void);

#endif
