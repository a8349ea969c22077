#include "settings/settings.h"

// stub: replaced by the settings files
int32_t CountFileChars(const char *) { return 0; }
char *ReadTextFile(const char *) { return nullptr; }
void LoadSettings(void) {}
void SaveSettings(void) {}
