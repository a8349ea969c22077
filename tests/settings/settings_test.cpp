#include "core/state.h"
#include "settings/settings.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const FILES[3] = {"SAVE_DATA/hour.txt", "SAVE_DATA/minutes.txt",
                              "SAVE_DATA/alarm_sound_no.txt"};
int8_t *const VALUES[3] = {&alarm_hour, &alarm_minutes, &alarm_sound_no};

const int CHILD_SKIP = 77;
const int CHILD_NO_DROP = 78;

void SetAlarm(int hour, int minutes, int sound_no)
{
    alarm_hour = static_cast<int8_t>(hour);
    alarm_minutes = static_cast<int8_t>(minutes);
    alarm_sound_no = static_cast<int8_t>(sound_no);
}

// The names in a folder, sorted and joined by spaces.
std::string Entries(const char *path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path);
    if (dir == nullptr)
        return "(no folder)";
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

mode_t Mode(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

// What the call writes to standard output.
template <typename Call> std::string CaptureStdout(Call call)
{
    char path[] = "/tmp/varnello-stdout-XXXXXX";
    int capture = mkstemp(path);
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(capture, STDOUT_FILENO);
    call();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(capture);
    std::string out = ReadFile(path);
    unlink(path);
    return out;
}

std::string LoadCapturingStdout()
{
    return CaptureStdout([] { LoadSettings(); });
}

// Runs body in a child process and gives its exit code. With unprivileged
// set and this process root, the child runs as nobody, since root ignores
// the permission bits that the failure cases rely on.
template <typename Body> int RunInChild(Body body, bool unprivileged)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(CHILD_NO_DROP);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each test runs in a fresh folder of its own as working directory.
class SettingsDir : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir_), nullptr);
        home_ = open(".", O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(chdir(dir_), 0);
        SetAlarm(0, 0, 0);
    }

    void TearDown() override
    {
        EXPECT_EQ(fchdir(home_), 0);
        close(home_);
        std::string remove = std::string("chmod -R u+rwx ") + dir_ + " && rm -rf " + dir_;
        EXPECT_EQ(system(remove.c_str()), 0);
    }

    char dir_[40] = "/tmp/varnello-settings-XXXXXX";
    int home_ = -1;
};

using SettingsReader = SettingsDir;
using SettingsLoad = SettingsDir;
using SettingsSave = SettingsDir;

TEST_F(SettingsReader, CountsAndReadsEveryByte)
{
    // 0xFF must not pass for end of file, nor a NUL end the text early.
    const std::string contents[] = {"", "07", " 7\r\n", std::string("1\xff" "2"),
                                    std::string("4\0" "5", 3), std::string(5000, '9')};
    for (const std::string &content : contents) {
        SCOPED_TRACE(testing::PrintToString(content));
        WriteFile("file.txt", content);
        EXPECT_EQ(CountFileChars("file.txt"), static_cast<int32_t>(content.size() + 1));
        char *text = ReadTextFile("file.txt");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, content.size()), content);
        EXPECT_EQ(text[content.size()], '\0');
        free(text);
    }
}

TEST_F(SettingsReader, MissingFileGivesNothingAndOneBel)
{
    EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(CountFileChars("none.txt"), 0); }), "\a");
    EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(ReadTextFile("none.txt"), nullptr); }), "\a");
    EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(ReadTextFile("SAVE_DATA"), nullptr); }), "\a");
}

// Files the clock never writes: long, endless, or not regular at all. Only a
// regular file is read, and only its first SETTINGS_MAX_CHARS characters.
TEST_F(SettingsLoad, ReadsOnlyTheStartOfARegularFile)
{
    const int32_t bound = SETTINGS_MAX_CHARS;
    const std::string blanks(bound, ' ');
    enum Kind { TEXT, SPARSE_2GB, FIFO, DEV_ZERO, FOLDER };
    const struct {
        const char *name;
        Kind kind;
        std::string text;
        int hour; // after loading over 9
    } cases[] = {
        {"10,000 spaces then 7", TEXT, std::string(10000, ' ') + "7", 7},
        {"7 as the last character counted", TEXT, blanks.substr(1) + "7", 7},
        {"7 just past the bound", TEXT, blanks + "7", 0},
        {"1234 cut to 123, out of range either way", TEXT, blanks.substr(3) + "1234", 9},
        {"2 GB sparse file", SPARSE_2GB, "", 0},
        {"named pipe", FIFO, "", 9},
        {"link to /dev/zero", DEV_ZERO, "", 9},
        {"folder", FOLDER, "", 9},
    };
    ASSERT_EQ(mkdir("SAVE_DATA", 0777), 0);
    const char *path = FILES[0];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string start = c.text.substr(0, bound);
        switch (c.kind) {
        case TEXT:
            WriteFile(path, c.text);
            break;
        case SPARSE_2GB: {
            int fd = open(path, O_WRONLY | O_CREAT, 0666);
            ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
            close(fd);
            start = std::string(bound, '\0');
            break;
        }
        case FIFO:
            ASSERT_EQ(mkfifo(path, 0666), 0);
            break;
        case DEV_ZERO:
            ASSERT_EQ(symlink("/dev/zero", path), 0);
            break;
        case FOLDER:
            ASSERT_EQ(mkdir(path, 0777), 0);
            break;
        }
        bool regular = c.kind == TEXT || c.kind == SPARSE_2GB;

        int32_t count = -1;
        EXPECT_EQ(CaptureStdout([&] { count = CountFileChars(path); }), regular ? "" : "\a");
        EXPECT_EQ(count, regular ? static_cast<int32_t>(start.size()) + 1 : 0);
        char *text = nullptr;
        EXPECT_EQ(CaptureStdout([&] { text = ReadTextFile(path); }), regular ? "" : "\a");
        if (regular) {
            ASSERT_NE(text, nullptr);
            // Not EXPECT_EQ: a failure would print 64 KiB.
            EXPECT_TRUE(std::string(text, start.size()) == start) << "the text read differs";
            EXPECT_EQ(text[start.size()], '\0');
        } else {
            EXPECT_EQ(text, nullptr);
        }
        free(text);
        SetAlarm(9, 34, 1);
        EXPECT_EQ(LoadCapturingStdout(), regular ? "\a\a" : "\a\a\a");
        EXPECT_EQ(alarm_hour, c.hour);

        ASSERT_EQ(remove(path), 0);
    }
}

TEST(SettingsNumber, ConvertsAsAtoiButPinsOverflowToTheBounds)
{
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"7", 7},
        {" \t\n\v\f\r-12x", -12},
        {"+-3", 0},
        {"- 3", 0},
        {"", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999", INT32_MIN},
        {"0000000000000000000000000042", 42},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecimalToInt32(c.text), c.value) << testing::PrintToString(c.text);
}

TEST_F(SettingsLoad, TakesOnlyValuesInRange)
{
    enum { HOUR, MINUTES, SOUND };
    const std::string hundred_digits(100, '1');
    const std::string zeros_then_7 = std::string(100, '0') + "7";
    const struct {
        int file;
        std::optional<std::string> content; // none: the file is missing
        int before;
        int after;
    } cases[] = {
        {HOUR, "07", 9, 7},
        {HOUR, "7", 9, 7},
        {HOUR, " 7\r\n", 9, 7},
        {HOUR, "+7", 9, 7},
        {HOUR, "007", 9, 7},
        {HOUR, "7abc", 9, 7},
        {HOUR, "23", 9, 23},
        {HOUR, "24", 9, 9},
        {HOUR, "-1", 9, 9},
        {HOUR, "99", 9, 9},
        {HOUR, "-0", 9, 0},
        {HOUR, "abc", 9, 0},
        {HOUR, "", 9, 0},
        {HOUR, std::nullopt, 9, 9},
        {HOUR, "2147483648", 9, 9},
        {HOUR, "4294967303", 9, 9},  // 7 when wrapped at 32 bits
        {HOUR, "-4294967289", 9, 9}, // 7 when wrapped at 32 bits
        {HOUR, hundred_digits, 9, 9},
        {HOUR, zeros_then_7, 9, 7},
        {MINUTES, "59", 9, 59},
        {MINUTES, "05", 9, 5},
        {MINUTES, "60", 9, 9},
        {MINUTES, "-1", 9, 9},
        {MINUTES, "4294967355", 9, 9}, // 59 when wrapped
        {MINUTES, "", 9, 0},
        {MINUTES, std::nullopt, 9, 9},
        {SOUND, "2", 1, 2},
        {SOUND, "02", 1, 2},
        {SOUND, "3", 1, 1},
        {SOUND, "-1", 1, 1},
        {SOUND, "4294967298", 1, 1}, // 2 when wrapped
        {SOUND, "abc", 1, 0},
        {SOUND, std::nullopt, 1, 1},
    };
    ASSERT_EQ(mkdir("SAVE_DATA", 0777), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(FILES[c.file]) + " holding " +
                     (c.content ? testing::PrintToString(*c.content) : "nothing"));
        for (const char *file : FILES)
            unlink(file);
        if (c.content)
            WriteFile(FILES[c.file], *c.content);
        SetAlarm(12, 34, 1);
        *VALUES[c.file] = static_cast<int8_t>(c.before);

        std::string out = LoadCapturingStdout();

        const int untouched[3] = {12, 34, 1};
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(*VALUES[i], i == c.file ? c.after : untouched[i]) << FILES[i];
        EXPECT_EQ(out, c.content ? "\a\a" : "\a\a\a");
    }
}

TEST_F(SettingsLoad, FirstStartKeepsZerosAndRingsThreeBels)
{
    EXPECT_EQ(LoadCapturingStdout(), "\a\a\a");
    EXPECT_EQ(alarm_hour, 0);
    EXPECT_EQ(alarm_minutes, 0);
    EXPECT_EQ(alarm_sound_no, 0);
    EXPECT_EQ(Entries("."), "");
}

TEST_F(SettingsSave, WritesTheDigitsAloneAndReadsThemBack)
{
    const struct {
        int hour, minutes, sound_no;
        const char *texts[3];
    } cases[] = {
        {7, 5, 2, {"07", "05", "2"}},
        {0, 0, 0, {"00", "00", "0"}},
        {23, 59, 1, {"23", "59", "1"}},
    };
    WriteFile("ACCESS", "left over");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minutes << " sound " << c.sound_no);
        for (int save = 0; save < 2; save++) {
            SetAlarm(c.hour, c.minutes, c.sound_no);
            SaveSettings();
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(ReadFile(FILES[i]), c.texts[i]) << FILES[i] << ", save " << save;
        }
        EXPECT_EQ(ReadFile("ACCESS"), "");
        EXPECT_EQ(Entries("."), "ACCESS SAVE_DATA");
        EXPECT_EQ(Entries("SAVE_DATA"), "alarm_sound_no.txt hour.txt minutes.txt");

        SetAlarm(12, 34, 1);
        EXPECT_EQ(LoadCapturingStdout(), "");
        EXPECT_EQ(alarm_hour, c.hour);
        EXPECT_EQ(alarm_minutes, c.minutes);
        EXPECT_EQ(alarm_sound_no, c.sound_no);
    }
}

TEST_F(SettingsSave, PlainFileNamedSaveDataSkipsEverySettingsFile)
{
    WriteFile("SAVE_DATA", "not a folder");
    SetAlarm(7, 5, 2);
    SaveSettings();
    EXPECT_EQ(ReadFile("SAVE_DATA"), "not a folder");
    EXPECT_EQ(ReadFile("ACCESS"), "");
    EXPECT_EQ(Entries("."), "ACCESS SAVE_DATA");
}

TEST_F(SettingsSave, UnwritableWorkingDirectorySavesNothing)
{
    ASSERT_EQ(chmod(".", 0555), 0);
    int code = RunInChild([] {
        SetAlarm(7, 5, 2);
        SaveSettings();
        return 0;
    }, true);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Entries("."), "");
}

TEST_F(SettingsSave, ReadOnlyProbeSavesNothing)
{
    ASSERT_EQ(chmod(".", 0777), 0);
    WriteFile("ACCESS", "kept");
    ASSERT_EQ(chmod("ACCESS", 0444), 0);
    int code = RunInChild([] {
        SetAlarm(7, 5, 2);
        SaveSettings();
        return 0;
    }, true);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ReadFile("ACCESS"), "kept");
    EXPECT_EQ(Entries("."), "ACCESS");
}

TEST_F(SettingsSave, ReadOnlySettingsFileKeepsItsDigitsWhileTheOthersChange)
{
    // The folder is writable, so only the file's own bits can stop a
    // replacement; the writable files keep their bits too.
    const char *const old_texts[3] = {"07", "05", "1"};
    const char *const new_texts[3] = {"19", "45", "2"};
    for (int read_only = 0; read_only < 3; read_only++) {
        SCOPED_TRACE(FILES[read_only]);
        SetAlarm(7, 5, 1);
        SaveSettings();
        ASSERT_EQ(chmod(".", 0777), 0);
        ASSERT_EQ(chmod("ACCESS", 0666), 0);
        ASSERT_EQ(chmod("SAVE_DATA", 0777), 0);
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(chmod(FILES[i], i == read_only ? 0444 : 0666), 0);

        int code = RunInChild([] {
            SetAlarm(19, 45, 2);
            SaveSettings();
            return 0;
        }, true);
        ASSERT_EQ(code, 0);

        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(ReadFile(FILES[i]), i == read_only ? old_texts[i] : new_texts[i]);
            EXPECT_EQ(Mode(FILES[i]), i == read_only ? 0444u : 0666u) << FILES[i];
        }
        EXPECT_EQ(Entries("SAVE_DATA"), "alarm_sound_no.txt hour.txt minutes.txt");
        ASSERT_EQ(system("rm -rf SAVE_DATA ACCESS"), 0);
    }
}

// In a mount namespace of its own, saves into a 16 KiB tmpfs mounted over
// the working directory, fills it, saves other values, and writes what the
// settings files then hold to `out`.
int SaveOnFullDisk(const char *dir, int out)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir, "tmpfs", 0, "size=16k") != 0)
        return CHILD_SKIP;
    if (chdir(dir) != 0)
        return 1;
    SetAlarm(7, 5, 1);
    SaveSettings();
    int filler = open("filler", O_WRONLY | O_CREAT, 0600);
    char block[4096] = {0};
    while (write(filler, block, sizeof block) > 0) {
    }
    while (write(filler, block, 1) > 0) {
    }
    close(filler);
    SetAlarm(19, 45, 2);
    SaveSettings();
    std::string report;
    for (const char *file : FILES)
        report += ReadFile(file) + " ";
    report += "| " + Entries("SAVE_DATA");
    return write(out, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
}

TEST_F(SettingsSave, FullDiskKeepsTheOldDigits)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const char *dir = dir_;
    int code = RunInChild([&] { return SaveOnFullDisk(dir, pipe_fds[1]); }, false);
    close(pipe_fds[1]);
    char report[256] = {0};
    ssize_t got = read(pipe_fds[0], report, sizeof report - 1);
    close(pipe_fds[0]);
    if (code == CHILD_SKIP)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root or CAP_SYS_ADMIN)";
    ASSERT_EQ(code, 0);
    ASSERT_GT(got, 0);
    EXPECT_STREQ(report, "07 05 1 | alarm_sound_no.txt hour.txt minutes.txt");
}

TEST_F(SettingsSave, KillsMidSaveLeaveOldOrNewDigits)
{
    // The saver alternates between two sets of values; after a kill each
    // file must hold one of them exactly and load as it.
    const int sets[2][3] = {{7, 5, 1}, {19, 45, 2}};
    const char *const texts[2][3] = {{"07", "05", "1"}, {"19", "45", "2"}};
    SetAlarm(7, 5, 1);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; i++)
        SaveSettings();
    auto save_us = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start).count() / 10;

    // Kills fall anywhere in the first three saves of each run.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay_us(0, static_cast<int>(std::max<long>(3 * save_us, 300)));
    const int kills = 400;
    int changed = 0, temp_left = 0;
    for (int kill_no = 0; kill_no < kills; kill_no++) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            if (write(ready[1], "r", 1) != 1)
                _exit(1);
            for (int save = 1;; save++) {
                SetAlarm(sets[save % 2][0], sets[save % 2][1], sets[save % 2][2]);
                SaveSettings();
            }
        }
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        usleep(static_cast<useconds_t>(delay_us(random)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        SCOPED_TRACE(testing::Message() << "kill " << kill_no);
        bool any_new = false;
        for (int i = 0; i < 3; i++) {
            std::string text = ReadFile(FILES[i]);
            ASSERT_TRUE(text == texts[0][i] || text == texts[1][i]) << FILES[i] << " holds "
                                                                    << testing::PrintToString(text);
            any_new = any_new || text == texts[1][i];
        }
        SetAlarm(-1, -1, -1);
        ASSERT_EQ(LoadCapturingStdout(), "");
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(*VALUES[i] == sets[0][i] || *VALUES[i] == sets[1][i]) << FILES[i];
        changed += any_new;
        temp_left += Entries("SAVE_DATA") != "alarm_sound_no.txt hour.txt minutes.txt";
    }
    printf("%d kills, save %ld us: %d left new digits, %d left a temporary file\n", kills,
           static_cast<long>(save_us), changed, temp_left);
    EXPECT_GT(changed, 0) << "no kill came after a finished save";

    SaveSettings();
    EXPECT_EQ(Entries("SAVE_DATA"), "alarm_sound_no.txt hour.txt minutes.txt");
}

} // namespace
