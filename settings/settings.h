#ifndef SETTINGS_SETTINGS_H
#define SETTINGS_SETTINGS_H

#include <stdint.h>

// The clock writes at most two characters to a settings file. Of a longer
// file only the first SETTINGS_MAX_CHARS count, so that one that never ends
// costs neither time nor memory. That gives the setting the whole file would
// give unless more than SETTINGS_MAX_CHARS - 3 characters of white space,
// sign and zeros come before the number's first other digit (three digits
// are out of every setting's range already); a file of nothing but white
// space or zeros gives 0, however long it is.
enum { SETTINGS_MAX_CHARS = 64 * 1024 };

// Characters in the file plus one, at most SETTINGS_MAX_CHARS + 1; or 0
// (after a BEL on standard output) when it cannot be opened or is not a
// regular file.
int32_t CountFileChars(const char *path);

// The file as far as CountFileChars counts it, as a new NUL-terminated
// buffer that the caller frees, or null when it cannot be read.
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
// when the working directory is not the user's own (said on stderr) or
// the probe file ACCESS cannot be written.
void SaveSettings(void);

#endif
