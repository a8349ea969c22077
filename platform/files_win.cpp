// Files and folders: where the program keeps them, reading only regular
// files, and replacing the settings so that a kill or a power cut never
// leaves them half written.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <windows.h>

#include "platform/internal.h"
#include "platform/platform.h"

// The zip is unpacked where its user wants it: everything stays beside the
// program, as the paths are written.
const char *EnterFolders(void)
{
    return "";
}

void SysNativePath(const char *path, char *out, size_t size)
{
    snprintf(out, size, "%s", path);
}

int CreateEmptyFile(const char *path)
{
    FILE *file = fopen(path, "w+");
    return file && fclose(file) == 0 ? 0 : -1;
}

// A folder or a device in the file's place is refused.
FILE *OpenRegular(const char *path, const char *mode, OpenFailure *why)
{
    DWORD attributes = GetFileAttributesA(path);
    const char *error = attributes == INVALID_FILE_ATTRIBUTES ? "No such file or directory"
                        : attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE) ? "not a regular file"
                                                                                          : nullptr;
    FILE *file = error ? nullptr : fopen(path, mode);
    if (!file && !error)
        error = strerror(errno);
    if (!file && why)
        snprintf(why->text, sizeof why->text, "%s", error);
    return file;
}

FILE *OpenRegularFile(const char *path, const char *mode)
{
    return OpenRegular(path, mode, nullptr);
}

int MakeFolder(const char *path)
{
    return CreateDirectoryA(path, nullptr) ? 0 : -1;
}

static int WriteWhole(const char *path, const char *bytes, size_t size)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size &&
              FlushFileBuffers(file);
    return CloseHandle(file) && ok ? 0 : -1;
}

// Writes to a temporary file beside the file, flushes it to the disk and
// moves it over the file: whatever happens meanwhile, the file holds either
// its old or its new bytes.
int ReplaceFileContents(const char *path, const char *bytes, size_t size)
{
    // A move would replace a read-only file too; refuse what opening the
    // file itself for writing would refuse.
    DWORD old = GetFileAttributesA(path);
    if (old == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND)
        return -1;
    if (old != INVALID_FILE_ATTRIBUTES &&
        (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    char temp[MAX_PATH + 8];
    snprintf(temp, sizeof temp, "%s.tmp", path);
    if (WriteWhole(temp, bytes, size) != 0) {
        DeleteFileA(temp);
        return -1;
    }
    if (old != INVALID_FILE_ATTRIBUTES) // the attributes stay as a rewrite in place keeps them
        SetFileAttributesA(temp, old);
    if (!MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temp);
        return -1;
    }
    return 0;
}
