// Files and folders: where the program keeps them, reading only regular
// files, and replacing the settings so that a kill or a power cut never
// leaves them half written. The settings are written only into folders of
// the user's own that no other account may write to, and only through links
// that the user or the system made, so that no other account can lead a
// save into a file or folder of its choosing.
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

// Links followed in one path before it counts as a loop, as the system
// counts them.
static const int MAX_LINKS = 40;

static struct {
    bool no_folder; // installed without a state folder: relative paths name nothing
} files;

static bool IsFolder(const char *path)
{
    struct stat folder;
    return stat(path, &folder) == 0 && S_ISDIR(folder.st_mode);
}

// A folder that only the user may write to.
static bool OwnFolder(int fd)
{
    struct stat folder;
    return fstat(fd, &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == getuid() &&
           (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The text of the link `name` in folder `at`, if the user or the system
// made it; otherwise false, with errno 0 for another account's link.
static bool TrustedLinkText(int at, const char *name, std::string *text)
{
    int fd = openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat link;
    char target[PATH_MAX];
    ssize_t length = -1;
    int error = ENOTDIR;
    if (fstat(fd, &link) == 0 && S_ISLNK(link.st_mode)) {
        error = 0;
        if (link.st_uid == getuid() || link.st_uid == 0)
            length = readlinkat(fd, "", target, sizeof target);
    }
    close(fd);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
        errno = length < 0 ? error : ENAMETOOLONG;
        return false;
    }
    text->assign(target, static_cast<size_t>(length));
    return true;
}

static int OpenFolderAt(int at, const std::string &path, bool make, int *links);

// The folder `name` in folder `at`, through a trusted link if it is one;
// made private when missing and `make`.
static int StepInto(int at, const std::string &name, bool make, int *links)
{
    int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    if (errno == ENOENT && make) {
        if (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
        return StepInto(at, name, false, links);
    }
    std::string target;
    if ((errno != ELOOP && errno != ENOTDIR) || !TrustedLinkText(at, name.c_str(), &target))
        return -1;
    if (++*links > MAX_LINKS) {
        errno = ELOOP;
        return -1;
    }
    return OpenFolderAt(at, target, make, links);
}

// Opens the folder at `path` from folder `at` one name at a time, each link
// on the way followed only if the user or the system made it. -1 with
// errno set, 0 for another account's link.
static int OpenFolderAt(int at, const std::string &path, bool make, int *links)
{
    int fd = openat(at, path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 0; fd >= 0 && start < path.size();) {
        size_t end = path.find('/', start);
        end = end == std::string::npos ? path.size() : end;
        std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        int next = StepInto(fd, name, make, links);
        int error = errno;
        close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

// The folder that holds the file at `path` (relative to folder `at`) and
// the file's name there, with a link in the file's place followed as
// OpenFolderAt follows them: -1 unless that folder is the user's own that
// no other account may write to (errno 0 then).
static int OpenFileFolder(int at, const std::string &path, std::string *name, int *links)
{
    size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    int fd = OpenFolderAt(at, slash == std::string::npos ? "." : path.substr(0, slash + 1), false, links);
    if (fd < 0)
        return -1;
    struct stat file;
    std::string target;
    if (fstatat(fd, name->c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(file.st_mode)) {
        int next = -1;
        if (TrustedLinkText(fd, name->c_str(), &target) && ++*links <= MAX_LINKS)
            next = OpenFileFolder(fd, target, name, links);
        else if (*links > MAX_LINKS)
            errno = ELOOP;
        int error = errno;
        close(fd);
        errno = error;
        return next;
    }
    if (!OwnFolder(fd)) {
        close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

// The folder of a settings file given as the program writes it, or -1.
static int SettingsFileFolder(const char *path, std::string *name)
{
    if (files.no_folder) {
        errno = ENOENT;
        return -1;
    }
    char native[4096];
    NativePath(path, native, sizeof native);
    int links = 0;
    return OpenFileFolder(AT_FDCWD, native, name, &links);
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

static const char NOT_OWN[] = "not a folder of this user's own that only this user may write to";

// Makes the state folder and any missing above it, private as XDG asks, and
// enters it if it is the user's own; errno 0 when it is not.
static int EnterStateFolder(const char *state)
{
    int links = 0;
    int fd = OpenFolderAt(AT_FDCWD, state, true, &links);
    if (fd < 0)
        return -1;
    int entered = -1;
    if (!OwnFolder(fd))
        errno = 0;
    else
        entered = fchdir(fd);
    int error = errno;
    close(fd);
    errno = error;
    return entered;
}

// Installed means that the install rules laid out the data folder beside
// the executable; anywhere else (the build tree, a copied or unpacked
// program) the program is portable, whatever the working folder holds.
const char *EnterFolders(void)
{
    static char data_folder[PATH_MAX + 1];
    files = {};
    if (FindDataFolder(data_folder, sizeof data_folder) != 0 ||
        !IsFolder((std::string(data_folder) + "IMAGE").c_str()))
        return "";
    char state[4096];
    if (StateFolder(state, sizeof state) != 0) {
        LogLine("neither XDG_STATE_HOME nor HOME names a folder for the settings; running without saving them");
        files.no_folder = true;
    } else if (EnterStateFolder(state) != 0) {
        LogLine("cannot keep the settings in %s: %s; running without saving them", state,
                errno ? strerror(errno) : NOT_OWN);
        files.no_folder = true;
    }
    return data_folder;
}

// Without a state folder EnterFolders has said so already.
int CanSaveHere(void)
{
    if (files.no_folder)
        return 0;
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool own = fd >= 0 && OwnFolder(fd);
    if (fd >= 0)
        close(fd);
    if (!own) {
        char here[PATH_MAX];
        LogLine("not saving the settings: %s is %s", getcwd(here, sizeof here) ? here : ".", NOT_OWN);
    }
    return own;
}

// The program writes its paths with '\' between folder and name.
void NativePath(const char *path, char *out, size_t size)
{
    snprintf(out, size, "%s", path);
    for (char *c = out; *c; c++)
        if (*c == '\\')
            *c = '/';
}

int CreateEmptyFile(const char *path)
{
    std::string name;
    int folder = SettingsFileFolder(path, &name);
    if (folder < 0)
        return -1;
    int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    close(folder);
    return fd >= 0 && close(fd) == 0 ? 0 : -1;
}

// Without O_NONBLOCK, opening a FIFO waits for a writer. The kind is asked
// of the opened file itself, so that nothing can be swapped in between.
FILE *OpenRegular(const char *path, const char *mode, OpenFailure *why)
{
    char native[4096];
    NativePath(path, native, sizeof native);
    int fd = -1;
    if (files.no_folder && native[0] != '/')
        errno = ENOENT; // installed without a state folder: no settings to read
    else
        fd = open(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

// Others may not write to the folder whatever the umask, so that the
// settings may be saved in it.
int MakeFolder(const char *path)
{
    std::string name;
    int folder = SettingsFileFolder(path, &name);
    if (folder < 0)
        return -1;
    int made = mkdirat(folder, name.c_str(), 0755);
    close(folder);
    return made == 0 ? 0 : -1;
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

// Writes to a temporary file beside the file, flushes it to the disk and
// renames it over the file: whatever happens meanwhile (a kill, a power cut,
// a full disk), the file holds either its old or its new bytes.
static int ReplaceIn(int folder, const char *name, const char *bytes, size_t size)
{
    // A rename would replace a read-only file too; refuse what opening the
    // file itself for writing would refuse.
    struct stat old_file;
    bool exists = fstatat(folder, name, &old_file, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return -1;
    if (exists && (!S_ISREG(old_file.st_mode) || faccessat(folder, name, W_OK, 0) != 0))
        return -1;

    std::string temp = std::string(name) + ".tmp";
    unlinkat(folder, temp.c_str(), 0); // left behind by a save that was killed
    int fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd == -1)
        return -1;
    if (exists) // the permission bits stay as a rewrite in place keeps them
        fchmod(fd, old_file.st_mode & 07777);
    bool written = WriteAll(fd, bytes, size) && fsync(fd) == 0;
    if (close(fd) != 0)
        written = false;
    if (!written || renameat(folder, temp.c_str(), folder, name) != 0) {
        unlinkat(folder, temp.c_str(), 0);
        return -1;
    }
    fsync(folder); // so that the rename survives a power cut
    return 0;
}

int ReplaceFileContents(const char *path, const char *bytes, size_t size)
{
    std::string name;
    int folder = SettingsFileFolder(path, &name);
    if (folder < 0)
        return -1;
    int replaced = ReplaceIn(folder, name.c_str(), bytes, size);
    close(folder);
    return replaced;
}
