// The settings files where only a POSIX system can go: files that are not
// regular, permissions that refuse, a full disk, and kills mid-save.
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
#include <random>
#include <string>

#include "tests/settings/settings_fixture.h"

namespace {

const int CHILD_SKIP = 77;
const int CHILD_NO_DROP = 78;

mode_t Mode(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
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

// Makes the file or folder the saver's own: nobody's when this process is
// root, as SaveAsNobody's child then runs as nobody; ours already otherwise.
void HandToSaver(const char *path)
{
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path, 65534, 65534), 0) << path;
    }
}

// Saves the alarm as an unprivileged user: the child's exit code.
int SaveAsNobody(int hour, int minutes, int sound_no)
{
    return RunInChild([=] {
        SetAlarm(hour, minutes, sound_no);
        SaveSettings();
        return 0;
    }, true);
}

// A pipe, a device or a folder in a settings file's place counts as a file
// that cannot be read: one BEL, and the value stays.
TEST_F(SettingsLoad, FilesThatAreNotRegularAreNotRead)
{
    const struct {
        const char *name;
        int (*make)(const char *path);
    } cases[] = {
        {"named pipe", [](const char *path) { return mkfifo(path, 0666); }},
        {"link to /dev/zero", [](const char *path) { return symlink("/dev/zero", path); }},
        {"link to /dev/urandom", [](const char *path) { return symlink("/dev/urandom", path); }},
    };
    ASSERT_EQ(mkdir("SAVE_DATA", 0777), 0);
    const char *path = FILES[0];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.make(path), 0);
        int32_t count = -1;
        EXPECT_EQ(CaptureStdout([&] { count = CountFileChars(path); }), "\a");
        EXPECT_EQ(count, 0);
        char *text = nullptr;
        EXPECT_EQ(CaptureStdout([&] { text = ReadTextFile(path); }), "\a");
        EXPECT_EQ(text, nullptr);
        SetAlarm(9, 34, 1);
        EXPECT_EQ(LoadCapturingStdout(), "\a\a\a");
        EXPECT_EQ(alarm_hour, 9);
        ASSERT_EQ(remove(path), 0);
    }
}

TEST_F(SettingsSave, UnwritableWorkingDirectorySavesNothing)
{
    HandToSaver(".");
    ASSERT_EQ(chmod(".", 0555), 0);
    ASSERT_EQ(SaveAsNobody(7, 5, 2), 0);
    EXPECT_EQ(Entries("."), "");
}

TEST_F(SettingsSave, ReadOnlyProbeSavesNothing)
{
    HandToSaver(".");
    WriteFile("ACCESS", "kept");
    ASSERT_EQ(chmod("ACCESS", 0444), 0);
    ASSERT_EQ(SaveAsNobody(7, 5, 2), 0);
    EXPECT_EQ(ReadFile("ACCESS"), "kept");
    EXPECT_EQ(Entries("."), "ACCESS");
}

TEST_F(SettingsSave, ReadOnlySettingsFileKeepsItsDigitsWhileTheOthersChange)
{
    // The folders are the saver's, so only the file's own bits can stop a
    // replacement; the writable files keep their bits too.
    const char *const old_texts[3] = {"07", "05", "1"};
    const char *const new_texts[3] = {"19", "45", "2"};
    for (int read_only = 0; read_only < 3; read_only++) {
        SCOPED_TRACE(FILES[read_only]);
        SetAlarm(7, 5, 1);
        SaveSettings();
        HandToSaver(".");
        HandToSaver("SAVE_DATA");
        ASSERT_EQ(chmod("ACCESS", 0666), 0);
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(chmod(FILES[i], i == read_only ? 0444 : 0666), 0);

        ASSERT_EQ(SaveAsNobody(19, 45, 2), 0);

        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(ReadFile(FILES[i]), i == read_only ? old_texts[i] : new_texts[i]);
            EXPECT_EQ(Mode(FILES[i]), i == read_only ? 0444u : 0666u) << FILES[i];
        }
        EXPECT_EQ(Entries("SAVE_DATA"), "alarm_sound_no.txt hour.txt minutes.txt");
        ASSERT_EQ(system("rm -rf SAVE_DATA ACCESS"), 0);
        ASSERT_EQ(chown(".", geteuid(), getegid()), 0);
    }
}

// Saves as uid `user` in `folder`, the alarm at 07:05 with sound 2: what
// the save wrote to standard error, or "(child failed)".
std::string SaveAs(uid_t user, const std::string &folder)
{
    int err[2];
    if (pipe(err) != 0)
        return "(child failed)";
    int code = RunInChild([&] {
        close(err[0]);
        dup2(err[1], 2);
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0 || chdir(folder.c_str()) != 0)
            return CHILD_NO_DROP;
        SetAlarm(7, 5, 2);
        SaveSettings();
        return 0;
    }, false);
    close(err[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(got));
    close(err[0]);
    return code == 0 ? said : "(child failed)";
}

// The user (a uid of its own) saves in T/work, where "nobody", another
// account, may have been first. T/mine is the user's: a file holding "mine"
// and an empty folder. A link is owned by whoever the case says, as if that
// account had made it. Each check is a shell test run in T; `refused` says
// whether the save is refused with a line that names the working folder.
TEST_F(SettingsSave, NeverThroughAnotherAccountsLinkNorIntoItsFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two accounts";
    const struct {
        const char *what;
        const char *setup;
        const char *check;
        bool refused;
    } cases[] = {
        {"nobody's link as ACCESS in a folder others may write to",
         "mkdir -m 777 work && chown $U work && ln -s $T/mine/file work/ACCESS && chown -h $N work/ACCESS",
         "[ \"$(cat mine/file)\" = mine ] && [ ! -e work/SAVE_DATA ]", true},
        {"nobody's link as ACCESS in nobody's folder",
         "mkdir -m 777 work && chown $N work && ln -s ../mine/file work/ACCESS && chown -h $N work/ACCESS",
         "[ \"$(cat mine/file)\" = mine ] && [ ! -e work/SAVE_DATA ]", true},
        {"nobody's link as SAVE_DATA in nobody's folder",
         "mkdir -m 777 work && chown $N work && ln -s ../mine/dir work/SAVE_DATA && chown -h $N work/SAVE_DATA",
         "[ -z \"$(ls -A mine/dir)\" ] && [ ! -e work/ACCESS ]", true},
        {"nobody's link as ACCESS in the user's folder",
         "mkdir work && chown $U work && ln -s $T/mine/file work/ACCESS && chown -h $N work/ACCESS",
         "[ \"$(cat mine/file)\" = mine ] && [ ! -e work/SAVE_DATA ]", false},
        {"nobody's link as SAVE_DATA in the user's folder",
         "mkdir work && chown $U work && ln -s ../mine/dir work/SAVE_DATA && chown -h $N work/SAVE_DATA",
         "[ -z \"$(ls -A mine/dir)\" ] && [ -f work/ACCESS ] && [ ! -s work/ACCESS ]", false},
        {"nobody's link as hour.txt in the user's SAVE_DATA",
         "mkdir -p work/SAVE_DATA && chown -R $U work && ln -s $T/mine/file work/SAVE_DATA/hour.txt && "
         "chown -h $N work/SAVE_DATA/hour.txt",
         "[ \"$(cat mine/file)\" = mine ] && [ -L work/SAVE_DATA/hour.txt ] && "
         "[ \"$(cat work/SAVE_DATA/minutes.txt)$(cat work/SAVE_DATA/alarm_sound_no.txt)\" = 052 ]", false},
        {"the user's link to nobody's link to the user's file as ACCESS",
         "mkdir work && chown $U work && mkdir -m 777 theirs && chown $N theirs && ln -s ../mine/file theirs/x && "
         "chown -h $N theirs/x && ln -s ../theirs/x work/ACCESS && chown -h $U work/ACCESS",
         "[ \"$(cat mine/file)\" = mine ] && [ ! -e work/SAVE_DATA ]", false},
        {"the user's link as SAVE_DATA to nobody's folder open to all",
         "mkdir work && chown $U work && mkdir -m 777 theirs && chown $N theirs && ln -s $T/theirs work/SAVE_DATA && "
         "chown -h $U work/SAVE_DATA",
         "[ -z \"$(ls -A theirs)\" ] && [ -f work/ACCESS ]", false},
        {"the user's own folder", "mkdir work && chown $U work",
         "[ \"$(cat work/SAVE_DATA/hour.txt)$(cat work/SAVE_DATA/minutes.txt)$(cat work/SAVE_DATA/alarm_sound_no.txt)\""
         " = 07052 ] && [ \"$(stat -c %u work/ACCESS work/SAVE_DATA/hour.txt | sort -u)\" = $U ]", false},
        {"the user's link as ACCESS to the user's file",
         "mkdir work && chown $U work && ln -s ../mine/file work/ACCESS && chown -h $U work/ACCESS",
         "[ -f mine/file ] && [ ! -s mine/file ] && [ -L work/ACCESS ] && [ \"$(cat work/SAVE_DATA/hour.txt)\" = 07 ]",
         false},
        {"the user's link as SAVE_DATA to the user's folder",
         "mkdir work && chown $U work && ln -s $T/mine/dir work/SAVE_DATA && chown -h $U work/SAVE_DATA",
         "[ -L work/SAVE_DATA ] && [ \"$(cat mine/dir/hour.txt)$(cat mine/dir/minutes.txt)$(cat mine/dir/alarm_sound_no.txt)\""
         " = 07052 ]", false},
        {"the user's link as hour.txt to the user's file",
         "mkdir -p work/SAVE_DATA && chown -R $U work && ln -s ../../mine/file work/SAVE_DATA/hour.txt && "
         "chown -h $U work/SAVE_DATA/hour.txt",
         "[ \"$(cat mine/file)\" = 07 ] && [ -L work/SAVE_DATA/hour.txt ] && [ \"$(cat work/SAVE_DATA/minutes.txt)\" = 05 ]",
         false},
    };
    const uid_t user = 65533;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        std::string vars = "cd '" + t.path + "' && T='" + t.path + "' && U=" + std::to_string(user) + " && N=65534 && ";
        ASSERT_EQ(system((vars + "chmod 755 . && mkdir mine mine/dir && printf mine >mine/file && chown -R $U mine && " +
                          c.setup).c_str()),
                  0);
        std::string said = SaveAs(user, t.File("work"));
        EXPECT_EQ(system((vars + c.check).c_str()), 0)
            << "the folders hold:\n" << system((vars + "ls -lR >&2").c_str());
        if (c.refused)
            EXPECT_EQ(said, "varnello: not saving the settings: " + t.File("work") +
                                " is not a folder of this user's own that only this user may write to\n");
        else
            EXPECT_EQ(said, "");
    }
}

// In a mount namespace of its own, saves into a 16 KiB tmpfs mounted over
// the working directory, fills it, saves other values, and writes what the
// settings files then hold to `out`.
int SaveOnFullDisk(const char *dir, int out)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir, "tmpfs", 0, "size=16k,mode=0755") != 0)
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
    const char *dir = dir_.path.c_str();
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
