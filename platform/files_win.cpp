// Files and folders: where the program keeps them, reading only regular
// files, and replacing the settings so that a kill or a power cut never
// leaves them half written. Paths are UTF-8 in the program and UTF-16 at the
// system, so that a folder named outside the system's code page (a user's
// profile, an install folder) opens like any other.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include <windows.h>

#include <shlobj.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "platform/win.h"

int WidePath(const char *path, wchar_t *out, size_t count)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, static_cast<int>(count)) > 0 ? 0 : -1;
}

int Utf8Path(const wchar_t *path, char *out, size_t size)
{
    return WideCharToMultiByte(CP_UTF8, 0, path, -1, out, static_cast<int>(size), nullptr, nullptr) > 0 ? 0 : -1;
}

// With the prefix the system takes the path as it is: it turns no '/' into
// '\' then (done here), nor resolves "." and "..", which the program's own
// paths never hold.
int FilePath(const char *path, wchar_t *out, size_t count)
{
    static const wchar_t PREFIX[] = L"\\\\?\\";
    const size_t skip = path[0] && path[1] == ':' && (path[2] == '\\' || path[2] == '/') ? wcslen(PREFIX) : 0;
    if (count <= skip || WidePath(path, out + skip, count - skip) != 0)
        return -1;
    if (skip == 0)
        return 0;
    wmemcpy(out, PREFIX, skip);
    for (wchar_t *c = out + skip; *c; c++)
        if (*c == L'/')
            *c = L'\\';
    return 0;
}

static const char *program_folder_for_test;

void TestSetProgramFolder(const char *folder)
{
    program_folder_for_test = folder;
}

int ProgramFolder(char *out, size_t size)
{
    wchar_t exe[WIDE_PATH];
    if (program_folder_for_test) {
        if (WidePath(program_folder_for_test, exe, WIDE_PATH) != 0 || wcslen(exe) + 2 > WIDE_PATH)
            return -1;
        wcscat(exe, L"\\");
    } else {
        DWORD got = GetModuleFileNameW(nullptr, exe, WIDE_PATH);
        if (got == 0 || got >= WIDE_PATH)
            return -1;
    }
    wchar_t *slash = wcsrchr(exe, L'\\');
    if (!slash)
        return -1;
    slash[1] = L'\0';
    return Utf8Path(exe, out, size);
}

static struct {
    bool no_folder; // installed without a state folder: relative paths name nothing
    int writable;   // of the working folder: 0 untried, 1 yes, -1 no
} files;

static bool Unplaced(const char *path)
{
    bool absolute = (path[0] && path[1] == ':') || path[0] == '\\' || path[0] == '/';
    return files.no_folder && !absolute;
}

static DWORD Attributes(const char *path)
{
    wchar_t wide[WIDE_PATH];
    if (Unplaced(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (FilePath(path, wide, WIDE_PATH) != 0) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(wide);
}

static FILE *Open(const char *path, const char *mode)
{
    wchar_t wide[WIDE_PATH], wide_mode[8];
    if (Unplaced(path)) {
        errno = ENOENT;
        return nullptr;
    }
    if (FilePath(path, wide, WIDE_PATH) != 0 || WidePath(mode, wide_mode, 8) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(wide, wide_mode);
}

// %LOCALAPPDATA%\varnello, made when missing, becomes the working folder.
static int EnterStateFolder(void)
{
    wchar_t *local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) != S_OK) {
        CoTaskMemFree(local);
        LogLine("Windows names no local application data folder for the settings; running without saving them");
        return -1;
    }
    wchar_t state[WIDE_PATH];
    int fits = _snwprintf(state, WIDE_PATH, L"%ls\\" PROGRAM_NAME, local) > 0;
    CoTaskMemFree(local);
    if (fits && (CreateDirectoryW(state, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) &&
        SetCurrentDirectoryW(state))
        return 0;
    char name[UTF8_PATH];
    LogLine("cannot keep the settings in %s: error %lu; running without saving them",
            Utf8Path(state, name, sizeof name) == 0 ? name : "?", GetLastError());
    return -1;
}

// The setup program writes the mark beside the executable, as the install
// rules lay out the data folder on Linux; an unpacked zip has none and is
// portable, whatever the working folder holds.
const char *EnterFolders(void)
{
    static char program_folder[UTF8_PATH];
    files = {};
    if (ProgramFolder(program_folder, sizeof program_folder) != 0)
        return "";
    DWORD mark = Attributes((std::string(program_folder) + "installed").c_str());
    if (mark == INVALID_FILE_ATTRIBUTES || (mark & FILE_ATTRIBUTE_DIRECTORY))
        return "";
    files.no_folder = EnterStateFolder() != 0;
    return program_folder;
}

// Whether a file can be made in the working folder, asked of Windows by
// making one that goes again as it is closed.
static bool FolderTakesFiles(void)
{
    wchar_t probe[64];
    _snwprintf(probe, 64, L"ACCESS.%lu.probe", GetCurrentProcessId());
    HANDLE file = CreateFileW(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The folder is the user's choice or the user's own application data, and
// its access rules are Windows's: the folder is tried once, at the first
// save, and a copy unpacked where the user may not write says so at each.
int CanSaveHere(void)
{
    if (files.no_folder)
        return 0;
    if (files.writable == 0)
        files.writable = FolderTakesFiles() ? 1 : -1;
    if (files.writable < 0) {
        wchar_t here[WIDE_PATH];
        char name[UTF8_PATH];
        DWORD length = GetCurrentDirectoryW(WIDE_PATH, here);
        bool named = length > 0 && length < WIDE_PATH && Utf8Path(here, name, sizeof name) == 0;
        LogLine("not saving the settings: %s is a folder this user cannot write to", named ? name : ".");
    }
    return files.writable > 0;
}

void NativePath(const char *path, char *out, size_t size)
{
    snprintf(out, size, "%s", path);
}

int CreateEmptyFile(const char *path)
{
    FILE *file = Open(path, "w+");
    return file && fclose(file) == 0 ? 0 : -1;
}

// A folder or a device in the file's place is refused.
FILE *OpenRegular(const char *path, const char *mode, OpenFailure *why)
{
    DWORD attributes = Attributes(path);
    const char *error = attributes == INVALID_FILE_ATTRIBUTES ? "No such file or directory"
                        : attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE) ? "not a regular file"
                                                                                          : nullptr;
    FILE *file = error ? nullptr : Open(path, mode);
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
    wchar_t wide[WIDE_PATH];
    return !Unplaced(path) && FilePath(path, wide, WIDE_PATH) == 0 && CreateDirectoryW(wide, nullptr) ? 0 : -1;
}

static int WriteWhole(const wchar_t *path, const char *bytes, size_t size)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    wchar_t wide[WIDE_PATH], temp[WIDE_PATH + 4];
    if (Unplaced(path) || FilePath(path, wide, WIDE_PATH) != 0)
        return -1;
    // A move would replace a read-only file too; refuse what opening the
    // file itself for writing would refuse.
    DWORD old = GetFileAttributesW(wide);
    if (old == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND)
        return -1;
    if (old != INVALID_FILE_ATTRIBUTES &&
        (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    _snwprintf(temp, WIDE_PATH + 4, L"%ls.tmp", wide);
    if (WriteWhole(temp, bytes, size) != 0) {
        DeleteFileW(temp);
        return -1;
    }
    if (old != INVALID_FILE_ATTRIBUTES) // the attributes stay as a rewrite in place keeps them
        SetFileAttributesW(temp, old);
    if (!MoveFileExW(temp, wide, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp);
        return -1;
    }
    return 0;
}
