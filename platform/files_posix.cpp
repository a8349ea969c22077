// Files and folders: where the program keeps them, reading only regular
// files, and replacing the settings so that a kill or a power cut never
// leaves them half written.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

static bool IsFolder(const char *path)
{
    struct stat folder;
    return stat(path, &folder) == 0 && S_ISDIR(folder.st_mode);
}

// Makes the folder and any missing above it, private as XDG asks.
static int MakeFolders(char *path)
{
    for (char *slash = strchr(path + 1, '/');; slash = strchr(slash + 1, '/')) {
        if (slash)
            *slash = '\0';
        bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        if (slash)
            *slash = '/';
        if (!made || !slash)
            return made ? 0 : -1;
    }
}

// XDG: a relative path in the variable counts as none.
static int StateFolder(char *out, size_t size)
{
    const char *state = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    if (state && state[0] == '/')
        snprintf(out, size, "%s/" PROGRAM_NAME, state);
    else if (home && home[0] == '/')
        snprintf(out, size, "%s/.local/state/" PROGRAM_NAME, home);
    else
        return -1;
    return 0;
}

static const char *program_folder_for_test;

void TestSetProgramFolder(const char *folder)
{
    program_folder_for_test = folder;
}

// The data folder is found from the executable, so that a moved prefix
// still works.
static int FindDataFolder(char *out, size_t size)
{
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return -1;
    exe[length] = '\0';
    *strrchr(exe, '/') = '\0';
    if (program_folder_for_test)
        snprintf(exe, sizeof exe, "%s", program_folder_for_test);
    char path[sizeof exe + sizeof VARNELLO_DATA_FROM_BIN];
    snprintf(path, sizeof path, "%s/%s", exe, VARNELLO_DATA_FROM_BIN);
    char resolved[PATH_MAX];
    int written = snprintf(out, size, "%s/", realpath(path, resolved) ? resolved : path);
    return written > 0 && static_cast<size_t>(written) < size ? 0 : -1;
}

// Installed means that the install rules laid out the data folder beside
// the executable; anywhere else (the build tree, a copied or unpacked
// program) the program is portable, whatever the working folder holds.
const char *EnterFolders(void)
{
    static char data_folder[PATH_MAX + 1];
    if (FindDataFolder(data_folder, sizeof data_folder) != 0 ||
        !IsFolder((std::string(data_folder) + "IMAGE").c_str()))
        return "";
    char state[4096];
    if (StateFolder(state, sizeof state) != 0) {
        LogLine("neither XDG_STATE_HOME nor HOME names a folder for the settings");
        return nullptr;
    }
    if (MakeFolders(state) != 0 || chdir(state) != 0) {
        LogLine("cannot keep the settings in %s: %s", state, strerror(errno));
        return nullptr;
    }
    return data_folder;
}

// The program writes its paths with '\' between folder and name.
static void NativePath(const char *path, char *out, size_t size)
{
    snprintf(out, size, "%s", path);
    for (char *c = out; *c; c++)
        if (*c == '\\')
            *c = '/';
}

int CreateEmptyFile(const char *path)
{
    char native[4096];
    NativePath(path, native, sizeof native);
    FILE *file = fopen(native, "w+");
    return file && fclose(file) == 0 ? 0 : -1;
}

// Without O_NONBLOCK, opening a FIFO waits for a writer. The kind is asked
// of the opened file itself, so that nothing can be swapped in between.
FILE *OpenRegular(const char *path, const char *mode, OpenFailure *why)
{
    char native[4096];
    NativePath(path, native, sizeof native);
    int fd = open(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int error = fd == -1 ? errno : 0; // 0: not a regular file
    struct stat st;
    FILE *file = nullptr;
    if (fd != -1 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
            file = fdopen(fd, mode);
        error = file ? 0 : errno;
    }
    if (!file && fd != -1)
        close(fd);
    if (!file && why)
        snprintf(why->text, sizeof why->text, "%s", error ? strerror(error) : "not a regular file");
    return file;
}

FILE *OpenRegularFile(const char *path, const char *mode)
{
    return OpenRegular(path, mode, nullptr);
}

int MakeFolder(const char *path)
{
    char native[4096];
    NativePath(path, native, sizeof native);
    return mkdir(native, 0777) == 0 ? 0 : -1;
}

static bool WriteAll(int fd, const char *bytes, size_t left)
{
    while (left > 0) {
        ssize_t done = write(fd, bytes, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        left -= static_cast<size_t>(done);
    }
    return true;
}

// Makes a rename in the folder survive a power cut.
static void SyncFolderOf(const char *path)
{
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (slash)
        *slash = '\0';
    else
        snprintf(folder, sizeof folder, ".");
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1)
        return;
    fsync(fd);
    close(fd);
}

// Writes to a temporary file beside the file, flushes it to the disk and
// renames it over the file: whatever happens meanwhile (a kill, a power cut,
// a full disk), the file holds either its old or its new bytes.
int ReplaceFileContents(const char *path, const char *bytes, size_t size)
{
    char native[4096];
    NativePath(path, native, sizeof native);
    // A rename would replace a read-only file too; refuse what opening the
    // file itself for writing would refuse.
    struct stat old_file;
    bool exists = stat(native, &old_file) == 0;
    if (!exists && errno != ENOENT)
        return -1;
    if (exists && (!S_ISREG(old_file.st_mode) || access(native, W_OK) != 0))
        return -1;

    char temp[4096 + 8];
    snprintf(temp, sizeof temp, "%s.tmp", native);
    unlink(temp); // left behind by a save that was killed
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd == -1)
        return -1;
    if (exists) // the permission bits stay as a rewrite in place keeps them
        fchmod(fd, old_file.st_mode & 07777);
    bool written = WriteAll(fd, bytes, size) && fsync(fd) == 0;
    if (close(fd) != 0)
        written = false;
    if (!written || rename(temp, native) != 0) {
        unlink(temp);
        return -1;
    }
    SyncFolderOf(native);
    return 0;
}
