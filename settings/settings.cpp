/*
 * Keeps three alarm settings in small text files, one decimal number each. A single table ties
 * each file to its global variable, print format and upper limit, and both loading and saving walk
 * it. Loading counts a file's characters, reads them into a heap buffer and parses that.
 */
#include "settings/settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/state.h"
#include "platform/platform.h"

struct SettingFile {
    const char *path;
    const char *format;
    int8_t *value;
    // Compared unsigned, so -1 counts as 4294967295 and the old value stays.
    uint32_t max_value;
};

static const SettingFile SETTING_FILES[3] = {
    {"SAVE_DATA\\hour.txt", "%02d", &alarm_hour, 23},
    {"SAVE_DATA\\minutes.txt", "%02d", &alarm_minutes, 59},
    {"SAVE_DATA\\alarm_sound_no.txt", "%d", &alarm_sound_no, 2},
};

int32_t CountFileChars(const char *path)
{
    FILE *file = OpenRegularFile(path, "r");
    if (file == nullptr) {
        fputc('\a', stdout);
        fflush(stdout);
        return 0;
    }
    // Starting at 1 makes room for the terminator and tells an empty file (1) from a failed open
    // (0); "07" gives 3.
    int32_t count = 1;
    while (count <= SETTINGS_MAX_CHARS && fgetc(file) != EOF)
        count++;
    fclose(file);
    return count;
}

char *ReadTextFile(const char *path)
{
    int32_t size = CountFileChars(path);
    if (size == 0)
        return nullptr;
    char *text = static_cast<char *>(malloc(static_cast<size_t>(size)));
    if (text == nullptr)
        return nullptr;
    FILE *file = OpenRegularFile(path, "r");
    if (file == nullptr) {
        free(text);
        return nullptr;
    }
    int32_t stored = 0;
    int c;
    // The file may have changed since it was counted, so the buffer size also bounds this second
    // read.
    while (stored < size - 1 && (c = fgetc(file)) != EOF)
        text[stored++] = static_cast<char>(c);
    text[stored] = '\0';
    fclose(file);
    return text;
}

void LoadSettings(void)
{
    for (const SettingFile &file : SETTING_FILES) {
        char *text = ReadTextFile(file.path);
        if (text == nullptr)
            continue;
        *file.value = SettingFromText(text, *file.value, file.max_value);
        free(text);
    }
}

// Each file is replaced whole rather than emptied and rewritten, so that a
// kill or a power cut mid-save leaves its old or its new digits, never none.
void SaveSettings(void)
{
    // The directory is checked first, so a refused one does not even get the probe file.
    if (!CanSaveHere() || CreateEmptyFile("ACCESS") != 0)
        return;
    MakeFolder("SAVE_DATA");
    for (const SettingFile &file : SETTING_FILES) {
        char text[512];
        snprintf(text, sizeof text, file.format, static_cast<int>(*file.value));
        ReplaceFileContents(file.path, text, strlen(text));
    }
}
