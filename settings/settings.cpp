#include "settings/settings.h"

#include "app/shared.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct SettingFile {
    const char *path;
    const char *format;
    int8_t *value;
    uint32_t max_value;
};

static const SettingFile SETTING_FILES[3] = {
    {"SAVE_DATA/hour.txt", "%02d", &alarm_hour, 23},
    {"SAVE_DATA/minutes.txt", "%02d", &alarm_minutes, 59},
    {"SAVE_DATA/alarm_sound_no.txt", "%d", &alarm_sound_no, 2},
};

int32_t CountFileChars(const char *path)
{
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        fputc('\a', stdout);
        fflush(stdout);
        return 0;
    }
    int32_t count = 1;
    // The count stops at its largest value rather than overflow; the reading
    // pass then takes no more than that.
    while (count < INT32_MAX && fgetc(file) != EOF)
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
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        free(text);
        return nullptr;
    }
    int32_t stored = 0;
    int c;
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

static bool WriteAll(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t done = write(fd, text, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        text += done;
        left -= static_cast<size_t>(done);
    }
    return true;
}

// Writes text to a temporary file beside path, flushes it to the disk and
// renames it over path: whatever happens meanwhile (a kill, a power cut, a
// full disk), path holds either its old or its new digits, never a torn mix.
static void ReplaceFile(const char *path, const char *text)
{
    // A rename would replace a read-only file too; refuse what opening the
    // file itself for writing would refuse.
    struct stat old_file;
    bool exists = stat(path, &old_file) == 0;
    if (!exists && errno != ENOENT)
        return;
    if (exists && (!S_ISREG(old_file.st_mode) || access(path, W_OK) != 0))
        return;

    char temp_path[64];
    snprintf(temp_path, sizeof temp_path, "%s.tmp", path);
    unlink(temp_path); // left behind by a save that was killed
    int fd = open(temp_path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd == -1)
        return;
    if (exists) // the permission bits stay as a rewrite in place keeps them
        fchmod(fd, old_file.st_mode & 07777);
    bool written = WriteAll(fd, text) && fsync(fd) == 0;
    if (close(fd) != 0)
        written = false;
    if (!written || rename(temp_path, path) != 0)
        unlink(temp_path);
}

// Makes the renames themselves survive a power cut.
static void SyncFolder(const char *path)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY);
    if (fd == -1)
        return;
    fsync(fd);
    close(fd);
}

void SaveSettings(void)
{
    FILE *probe = fopen("ACCESS", "w+");
    if (probe == nullptr)
        return;
    fclose(probe);
    mkdir("SAVE_DATA", 0777);
    for (const SettingFile &file : SETTING_FILES) {
        char text[512];
        snprintf(text, sizeof text, file.format, static_cast<int>(*file.value));
        ReplaceFile(file.path, text);
    }
    SyncFolder("SAVE_DATA");
}
