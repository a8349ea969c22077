// The face of all text: the system's own where it has it, else the one
// shipped beside the executable.
#include <wchar.h>

#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/internal.h"
#include "platform/win.h"

static void UnmapFile(void *face)
{
    UnmapViewOfFile(static_cast<FT_Face>(face)->generic.data);
}

// FreeType opens files by names in the system's code page, which the folder
// of a program installed under a user's profile need not have: the face
// reads a view of the file instead, unmapped when the face is done.
static int OpenFace(FT_Library library, const wchar_t *path, FT_Face *face)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size;
    HANDLE mapping =
        GetFileSizeEx(file, &size) ? CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr) : nullptr;
    CloseHandle(file);
    void *view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (mapping)
        CloseHandle(mapping);
    if (!view)
        return -1;
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte *>(view), static_cast<FT_Long>(size.QuadPart), 0,
                           face) != 0) {
        UnmapViewOfFile(view);
        return -1;
    }
    (*face)->generic.data = view;
    (*face)->generic.finalizer = UnmapFile;
    return 0;
}

// "ＭＳ ゴシック" where Windows has it, else the IPAGothic shipped beside the
// executable: the same fixed pitch with the digits half the size wide.
int SysOpenFontFace(FT_Library library, FT_Face *face)
{
    static const wchar_t WINDOWS_FONT[] = L"\\Fonts\\msgothic.ttc", SHIPPED_FONT[] = L"ipag.ttf";
    wchar_t path[WIDE_PATH];
    UINT length = GetWindowsDirectoryW(path, WIDE_PATH);
    if (length > 0 && length + wcslen(WINDOWS_FONT) < WIDE_PATH &&
        OpenFace(library, wcscat(path, WINDOWS_FONT), face) == 0)
        return 0;
    char folder[UTF8_PATH];
    if (ProgramFolder(folder, sizeof folder) != 0 || FilePath(folder, path, WIDE_PATH) != 0 ||
        wcslen(path) + wcslen(SHIPPED_FONT) >= WIDE_PATH)
        return -1;
    return OpenFace(library, wcscat(path, SHIPPED_FONT), face);
}
