// The face of all text: the system's own where it has it, else the one
// shipped beside the executable.
#include <stdio.h>
#include <string.h>

#include <windows.h>

#include "platform/internal.h"

static int FileExists(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "ＭＳ ゴシック" where Windows has it, else the IPAGothic shipped beside the
// executable: the same fixed pitch with the digits half the size wide.
int SysFindFontFile(char *path, size_t size, int *index)
{
    char folder[MAX_PATH];
    UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length > 0 && length < sizeof folder) {
        snprintf(path, size, "%s\\Fonts\\msgothic.ttc", folder);
        *index = 0;
        if (FileExists(path))
            return 0;
    }
    DWORD got = GetModuleFileNameA(nullptr, folder, sizeof folder);
    if (got == 0 || got >= sizeof folder)
        return -1;
    char *slash = strrchr(folder, '\\');
    if (slash)
        *slash = '\0';
    snprintf(path, size, "%s\\ipag.ttf", folder);
    *index = 0;
    return FileExists(path) ? 0 : -1;
}
