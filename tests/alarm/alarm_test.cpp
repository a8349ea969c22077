// The keys, the cursor, arming and the ringing, driven through the real
// platform: key state goes in at the platform's seam, and the test reads
// back which sounds the mixer is playing.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "alarm/alarm.h"
#include "app/assets.h"
#include "app/shared.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

namespace {

const int ALL_KEYS[] = {KEY_ESCAPE, KEY_ENTER, KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_DOWN};

// Bits naming the sounds, for the "which sounds play" columns.
enum {
    S_CURSOR = 1,
    S_COMMIT = 2,
    S_CANCEL = 4,
    S_ALARM0 = 8,
    S_ALARM1 = 16,
    S_ALARM2 = 32,
};

int *const SOUND_HANDLES[] = {&sound_cursor, &sound_commit, &sound_cancel,
                              &sound_alarm[0], &sound_alarm[1], &sound_alarm[2]};

std::string sound_dir;
std::string work_root;

void PutLe(FILE *f, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        fputc((value >> (8 * i)) & 0xFF, f);
}

// A two-second tone: long enough to be still playing when a case checks.
void WriteToneWav(const std::string &path, int hz)
{
    const uint32_t rate = 44100, frames = rate * 2;
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputs("RIFF", f);
    PutLe(f, 36 + frames * 2, 4);
    fputs("WAVEfmt ", f);
    PutLe(f, 16, 4);
    PutLe(f, 1, 2); // PCM
    PutLe(f, 1, 2); // mono
    PutLe(f, rate, 4);
    PutLe(f, rate * 2, 4);
    PutLe(f, 2, 2);
    PutLe(f, 16, 2);
    fputs("data", f);
    PutLe(f, frames * 2, 4);
    for (uint32_t i = 0; i < frames; i++) {
        int sample = ((i * hz * 2 / rate) % 2) ? 6000 : -6000;
        PutLe(f, static_cast<uint16_t>(sample), 2);
    }
    fclose(f);
}

class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/varnello-alarm-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        work_root = tmpl;
        sound_dir = work_root + "/sounds";
        ASSERT_EQ(mkdir(sound_dir.c_str(), 0700), 0);

        SetLogOutput(0);
        SetWindowStyle(5);
        SetWindowTitle("alarm test");
        ChangeWindowMode(1);
        SetRunWhenInactive(1);
        SetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(PlatformInit(), 0);

        int hz = 300;
        for (int *handle : SOUND_HANDLES) {
            std::string path = sound_dir + "/" + std::to_string(hz) + ".wav";
            WriteToneWav(path, hz);
            *handle = LoadSoundFile(path.c_str(), 3, -1);
            ASSERT_NE(*handle, -1) << path;
            hz += 100;
        }
    }

    void TearDown() override
    {
        PlatformEnd();
        std::string cmd = "rm -rf '" + work_root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
};

::testing::Environment *const platform_environment =
    ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

// Bit mask of the sounds that have at least one copy playing.
int Playing(void)
{
    int mask = 0;
    for (int i = 0; i < 6; i++)
        if (TestSoundPlaying(*SOUND_HANDLES[i]) != 0)
            mask |= 1 << i;
    return mask;
}

void StartOnce(int mask)
{
    for (int i = 0; i < 6; i++)
        if (mask & (1 << i))
            StartSound(*SOUND_HANDLES[i], PLAY_ONCE, 1);
}

int CopyCount(int sound)
{
    return __builtin_popcount(static_cast<unsigned>(TestSoundPlaying(sound)));
}

void Hold(const std::vector<int> &keys)
{
    for (int key : ALL_KEYS)
        TestSetKeyDown(key, 0);
    for (int key : keys)
        TestSetKeyDown(key, 1);
}

std::string ReadAll(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "(missing)";
    for (int c; (c = fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    fclose(f);
    return text;
}

bool Exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Each case starts silent, with no key held, in a working directory of its
// own, because arming writes the settings files there.
class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
        Reset(CURSOR_TIME, 0, 0, 0, 0);
    }

    void TearDown() override { ASSERT_EQ(chdir(old_dir), 0); }

    void Reset(uint8_t at, int8_t hour, int8_t minutes, int8_t sound_no, uint8_t on)
    {
        for (int *handle : SOUND_HANDLES)
            HaltSound(*handle);
        Hold({});
        std::string dir = work_root + "/case" + std::to_string(next_dir++);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        cursor = at;
        alarm_hour = hour;
        alarm_minutes = minutes;
        alarm_sound_no = sound_no;
        alarm_on = on;
    }

    char old_dir[4096];
    static int next_dir;
};

int AlarmTest::next_dir = 0;

struct KeyCase {
    const char *name;
    uint8_t cursor;
    int8_t hour, minutes, sound_no;
    uint8_t on;
    std::vector<int> keys;
    int before; // sounds already playing when the keys are read
    int result;
    uint8_t new_cursor;
    int8_t new_hour, new_minutes, new_sound_no;
    uint8_t new_on;
    int after; // sounds playing afterwards
};

const KeyCase KEY_CASES[] = {
    // Every row of the transition table.
    {"time right", 10, 7, 30, 1, 0, {KEY_RIGHT}, 0, 100, 11, 7, 30, 1, 0, S_CURSOR},
    {"time down", 10, 7, 30, 1, 0, {KEY_DOWN}, 0, 100, 20, 7, 30, 1, 0, S_CURSOR},
    {"hour right", 11, 7, 30, 1, 0, {KEY_RIGHT}, 0, 100, 12, 7, 30, 1, 0, S_CURSOR},
    {"hour left", 11, 7, 30, 1, 0, {KEY_LEFT}, 0, 100, 10, 7, 30, 1, 0, S_CURSOR},
    {"hour up", 11, 7, 30, 1, 0, {KEY_UP}, 0, 100, 11, 8, 30, 1, 0, S_CURSOR},
    {"hour down", 11, 7, 30, 1, 0, {KEY_DOWN}, 0, 100, 11, 6, 30, 1, 0, S_CURSOR},
    {"minutes left", 12, 7, 30, 1, 0, {KEY_LEFT}, 0, 100, 11, 7, 30, 1, 0, S_CURSOR},
    {"minutes up", 12, 7, 30, 1, 0, {KEY_UP}, 0, 50, 12, 7, 31, 1, 0, S_CURSOR},
    {"minutes down", 12, 7, 30, 1, 0, {KEY_DOWN}, 0, 50, 12, 7, 29, 1, 0, S_CURSOR},
    {"sound up", 20, 7, 30, 1, 0, {KEY_UP}, 0, 100, 10, 7, 30, 1, 0, S_CURSOR},
    {"sound right previews", 20, 7, 30, 1, 0, {KEY_RIGHT}, 0, 100, 21, 7, 30, 1, 0, S_ALARM1},
    {"select left ends preview", 21, 7, 30, 1, 0, {KEY_LEFT}, S_ALARM1, 100, 20, 7, 30, 1, 0, S_CURSOR},
    {"select up", 21, 7, 30, 1, 0, {KEY_UP}, S_ALARM1, 100, 21, 7, 30, 2, 0, S_ALARM2},
    {"select down", 21, 7, 30, 1, 0, {KEY_DOWN}, S_ALARM1, 100, 21, 7, 30, 0, 0, S_ALARM0},
    // Keys a code does not list, and a code with no rows.
    {"time left", 10, 7, 30, 1, 0, {KEY_LEFT}, 0, 0, 10, 7, 30, 1, 0, 0},
    {"time up", 10, 7, 30, 1, 0, {KEY_UP}, 0, 0, 10, 7, 30, 1, 0, 0},
    {"minutes right", 12, 7, 30, 1, 0, {KEY_RIGHT}, 0, 0, 12, 7, 30, 1, 0, 0},
    {"sound left", 20, 7, 30, 1, 0, {KEY_LEFT}, 0, 0, 20, 7, 30, 1, 0, 0},
    {"sound down", 20, 7, 30, 1, 0, {KEY_DOWN}, 0, 0, 20, 7, 30, 1, 0, 0},
    {"select right", 21, 7, 30, 1, 0, {KEY_RIGHT}, S_ALARM1, 0, 21, 7, 30, 1, 0, S_ALARM1},
    {"no key", 11, 7, 30, 1, 0, {}, 0, 0, 11, 7, 30, 1, 0, 0},
    {"unknown code", 30, 7, 30, 1, 0, {KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_DOWN}, 0, 0, 30, 7, 30, 1, 0, 0},
    // Wrap-arounds.
    {"hour 23 up", 11, 23, 30, 1, 0, {KEY_UP}, 0, 100, 11, 0, 30, 1, 0, S_CURSOR},
    {"hour 0 down", 11, 0, 30, 1, 0, {KEY_DOWN}, 0, 100, 11, 23, 30, 1, 0, S_CURSOR},
    {"minutes 59 up", 12, 7, 59, 1, 0, {KEY_UP}, 0, 50, 12, 7, 0, 1, 0, S_CURSOR},
    {"minutes 0 down", 12, 7, 0, 1, 0, {KEY_DOWN}, 0, 50, 12, 7, 59, 1, 0, S_CURSOR},
    {"sound 2 up", 21, 7, 30, 2, 0, {KEY_UP}, S_ALARM2, 100, 21, 7, 30, 0, 0, S_ALARM0},
    {"sound 0 down", 21, 7, 30, 0, 0, {KEY_DOWN}, S_ALARM0, 100, 21, 7, 30, 2, 0, S_ALARM2},
    // Two arrows: the first queried for the code wins.
    {"time right+down", 10, 7, 30, 1, 0, {KEY_RIGHT, KEY_DOWN}, 0, 100, 11, 7, 30, 1, 0, S_CURSOR},
    {"hour right+up", 11, 7, 30, 1, 0, {KEY_RIGHT, KEY_UP}, 0, 100, 12, 7, 30, 1, 0, S_CURSOR},
    {"hour left+down", 11, 7, 30, 1, 0, {KEY_LEFT, KEY_DOWN}, 0, 100, 10, 7, 30, 1, 0, S_CURSOR},
    {"hour up+down", 11, 7, 30, 1, 0, {KEY_UP, KEY_DOWN}, 0, 100, 11, 8, 30, 1, 0, S_CURSOR},
    {"minutes left+up", 12, 7, 30, 1, 0, {KEY_LEFT, KEY_UP}, 0, 100, 11, 7, 30, 1, 0, S_CURSOR},
    {"minutes up+down", 12, 7, 30, 1, 0, {KEY_UP, KEY_DOWN}, 0, 50, 12, 7, 31, 1, 0, S_CURSOR},
    {"sound up+right", 20, 7, 30, 1, 0, {KEY_UP, KEY_RIGHT}, 0, 100, 10, 7, 30, 1, 0, S_CURSOR},
    {"select left+up", 21, 7, 30, 1, 0, {KEY_LEFT, KEY_UP}, S_ALARM1, 100, 20, 7, 30, 1, 0, S_CURSOR},
    {"select up+down", 21, 7, 30, 1, 0, {KEY_UP, KEY_DOWN}, S_ALARM1, 100, 21, 7, 30, 2, 0, S_ALARM2},
    // Arming, disarming and the lock.
    {"enter arms", 10, 7, 30, 1, 0, {KEY_ENTER}, 0, 100, 10, 7, 30, 1, 1, S_COMMIT},
    {"enter ends preview", 21, 7, 30, 1, 0, {KEY_ENTER}, S_ALARM1, 100, 21, 7, 30, 1, 1, S_COMMIT},
    {"enter+escape arms", 10, 7, 30, 1, 0, {KEY_ENTER, KEY_ESCAPE}, 0, 100, 10, 7, 30, 1, 1, S_COMMIT},
    {"enter+arrow arms", 11, 7, 30, 1, 0, {KEY_ENTER, KEY_UP}, 0, 100, 11, 7, 30, 1, 1, S_COMMIT},
    {"enter while armed", 10, 7, 30, 1, 1, {KEY_ENTER}, 0, 0, 10, 7, 30, 1, 1, 0},
    {"escape disarms", 21, 7, 30, 1, 1, {KEY_ESCAPE}, 0, 100, 21, 7, 30, 1, 0, S_CANCEL},
    {"escape+enter while armed", 10, 7, 30, 1, 1, {KEY_ESCAPE, KEY_ENTER}, 0, 100, 10, 7, 30, 1, 0, S_CANCEL},
    {"escape+arrow while armed", 11, 7, 30, 1, 1, {KEY_ESCAPE, KEY_UP}, 0, 100, 11, 7, 30, 1, 0, S_CANCEL},
    {"arrows locked while armed", 11, 7, 30, 1, 1, {KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_DOWN}, 0, 0, 11, 7, 30, 1, 1, 0},
    {"escape while disarmed", 10, 7, 30, 1, 0, {KEY_ESCAPE}, 0, 0, 10, 7, 30, 1, 0, 0},
    {"escape+arrow while disarmed", 10, 7, 30, 1, 0, {KEY_ESCAPE, KEY_RIGHT}, 0, 100, 11, 7, 30, 1, 0, S_CURSOR},
};

TEST_F(AlarmTest, KeysFollowTheTransitionTable)
{
    for (const KeyCase &c : KEY_CASES) {
        SCOPED_TRACE(c.name);
        Reset(c.cursor, c.hour, c.minutes, c.sound_no, c.on);
        StartOnce(c.before);
        ASSERT_EQ(Playing(), c.before);
        Hold(c.keys);

        EXPECT_EQ(HandleKeys(), c.result);
        EXPECT_EQ(cursor, c.new_cursor);
        EXPECT_EQ(alarm_hour, c.new_hour);
        EXPECT_EQ(alarm_minutes, c.new_minutes);
        EXPECT_EQ(alarm_sound_no, c.new_sound_no);
        EXPECT_EQ(alarm_on, c.new_on);
        EXPECT_EQ(Playing(), c.after);
        // The settings reach the disk when, and only when, a key arms.
        EXPECT_EQ(Exists("SAVE_DATA"), c.on == 0 && c.new_on == 1);
    }
}

TEST_F(AlarmTest, ArmingSavesTheSettingsInMemory)
{
    Reset(CURSOR_HOUR, 7, 5, 2, 0);
    Hold({KEY_ENTER});
    EXPECT_EQ(HandleKeys(), 100);
    EXPECT_EQ(ReadAll("SAVE_DATA/hour.txt"), "07");
    EXPECT_EQ(ReadAll("SAVE_DATA/minutes.txt"), "05");
    EXPECT_EQ(ReadAll("SAVE_DATA/alarm_sound_no.txt"), "2");
    EXPECT_EQ(ReadAll("ACCESS"), "");
}

TEST_F(AlarmTest, EnterAndEscapeHeldTogetherAlternate)
{
    Hold({KEY_ENTER, KEY_ESCAPE});
    for (int frame = 0; frame < 4; frame++) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(HandleKeys(), 100);
        EXPECT_EQ(alarm_on, frame % 2 == 0 ? 1 : 0);
    }
    EXPECT_EQ(CopyCount(sound_commit), 2);
    EXPECT_EQ(CopyCount(sound_cancel), 2);
}

TEST_F(AlarmTest, EscapeWhileEnterStillHeldDisarmsThenRearms)
{
    Hold({KEY_ENTER});
    EXPECT_EQ(HandleKeys(), 100);
    EXPECT_EQ(HandleKeys(), 0); // Enter alone does nothing once armed
    Hold({KEY_ENTER, KEY_ESCAPE});
    EXPECT_EQ(HandleKeys(), 100);
    EXPECT_EQ(alarm_on, 0);
    EXPECT_EQ(HandleKeys(), 100);
    EXPECT_EQ(alarm_on, 1);
}

TEST_F(AlarmTest, ArrowHeldWithEnterDoesNothingAfterArming)
{
    Reset(CURSOR_HOUR, 7, 30, 0, 0);
    Hold({KEY_ENTER, KEY_UP});
    EXPECT_EQ(HandleKeys(), 100);
    HaltSound(sound_commit);
    EXPECT_EQ(HandleKeys(), 0);
    EXPECT_EQ(alarm_hour, 7);
    EXPECT_EQ(Playing(), 0);
}

TEST_F(AlarmTest, TwoArrowsActInQueriedOrderOverFrames)
{
    Reset(CURSOR_HOUR, 7, 30, 0, 0);
    Hold({KEY_RIGHT, KEY_UP});
    EXPECT_EQ(HandleKeys(), 100);
    EXPECT_EQ(cursor, CURSOR_MINUTES);
    EXPECT_EQ(HandleKeys(), 50);
    EXPECT_EQ(alarm_minutes, 31);
    EXPECT_EQ(alarm_hour, 7);
}

TEST_F(AlarmTest, HeldRightStopsAtMinutesAndFeedbackOverlaps)
{
    Hold({KEY_RIGHT});
    EXPECT_EQ(HandleKeys(), 100);
    EXPECT_EQ(CopyCount(sound_cursor), 1);
    EXPECT_EQ(HandleKeys(), 100);
    EXPECT_EQ(CopyCount(sound_cursor), 2);
    EXPECT_EQ(cursor, CURSOR_MINUTES);
    EXPECT_EQ(HandleKeys(), 0);
    EXPECT_EQ(cursor, CURSOR_MINUTES);
    EXPECT_EQ(CopyCount(sound_cursor), 2);
}

TEST_F(AlarmTest, ArmingAtSoundSelectEndsPreviewUntilChoiceChanges)
{
    Reset(CURSOR_SOUND, 7, 30, 1, 0);
    Hold({KEY_RIGHT});
    HandleKeys();
    ASSERT_EQ(Playing(), S_ALARM1);
    Hold({KEY_ENTER});
    HandleKeys();
    Hold({KEY_ESCAPE});
    HandleKeys();
    Hold({});
    EXPECT_EQ(HandleKeys(), 0);
    EXPECT_EQ(cursor, CURSOR_SOUND_SELECT);
    EXPECT_EQ(Playing(), S_COMMIT | S_CANCEL);
}

// Local time, `minutes_ahead` from now, avoiding the last two seconds of a
// minute so that a case never straddles a minute boundary.
struct tm LocalSoon(int minutes_ahead)
{
    for (;;) {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        if (local.tm_sec < 58) {
            now += 60 * minutes_ahead;
            localtime_r(&now, &local);
            return local;
        }
        usleep(200 * 1000);
    }
}

void SetAlarmMinutesAhead(int minutes_ahead)
{
    struct tm when = LocalSoon(minutes_ahead);
    alarm_hour = static_cast<int8_t>(when.tm_hour);
    alarm_minutes = static_cast<int8_t>(when.tm_min);
}

class ScopedTz {
public:
    explicit ScopedTz(const char *tz)
    {
        const char *old = getenv("TZ");
        had_old = old != nullptr;
        if (had_old)
            old_tz = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (had_old)
            setenv("TZ", old_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_old;
    std::string old_tz;
};

// Whole-hour zones put the local clock at every hour of the day, midnight
// and the afternoon included: the hour is compared on the 24-hour clock.
TEST_F(AlarmTest, AlarmTimeComparesTheLocalMinuteOnThe24HourClock)
{
    for (int local_hour : {0, 7, 12, 13, 23}) {
        LocalSoon(0);
        time_t now = time(nullptr);
        struct tm utc;
        gmtime_r(&now, &utc);
        int west = (utc.tm_hour - local_hour + 24) % 24; // POSIX TZ: hours west
        char tz[16];
        snprintf(tz, sizeof tz, "TST%d", west);
        ScopedTz zone(tz);
        SCOPED_TRACE(tz);

        SetAlarmMinutesAhead(0);
        EXPECT_EQ(alarm_hour, local_hour);
        EXPECT_EQ(IsAlarmTime(), 1);
        SetAlarmMinutesAhead(0);
        alarm_hour = static_cast<int8_t>((alarm_hour + 12) % 24);
        EXPECT_EQ(IsAlarmTime(), 0);
        SetAlarmMinutesAhead(1);
        EXPECT_EQ(IsAlarmTime(), 0);
        SetAlarmMinutesAhead(-1);
        EXPECT_EQ(IsAlarmTime(), 0);
    }
}

struct RingCase {
    uint8_t on;
    bool ringing;
    bool at_alarm_minute;
    bool new_ringing;
    int after;
};

// Sound 1 is selected. A ringing case starts with all three alarm sounds
// looping, so a stop must halt every one and a ring must not restart one.
const RingCase RING_CASES[] = {
    {0, false, false, false, 0},
    {0, false, true, false, 0},
    {1, false, false, false, 0},
    {1, false, true, true, S_ALARM1},
    {1, true, false, true, S_ALARM0 | S_ALARM1 | S_ALARM2},
    {1, true, true, true, S_ALARM0 | S_ALARM1 | S_ALARM2},
    {0, true, false, false, 0},
    {0, true, true, false, 0},
};

TEST_F(AlarmTest, RingingStepFollowsArmedRingingAndMinute)
{
    for (const RingCase &c : RING_CASES) {
        SCOPED_TRACE(testing::Message() << "armed " << int(c.on) << " ringing " << c.ringing
                                        << " at minute " << c.at_alarm_minute);
        Reset(CURSOR_TIME, 0, 0, 1, c.on);
        SetAlarmMinutesAhead(c.at_alarm_minute ? 0 : 1);
        bool ringing = c.ringing;
        if (ringing)
            for (int sound : sound_alarm)
                StartSound(sound, PLAY_LOOP, 1);

        RingingStep(&ringing);
        EXPECT_EQ(ringing, c.new_ringing);
        EXPECT_EQ(Playing(), c.after);
        for (int sound : sound_alarm) {
            EXPECT_LE(CopyCount(sound), 1);
            EXPECT_EQ(TestSoundLooping(sound), TestSoundPlaying(sound));
        }
    }
}

// One pass of the frame loop as far as the alarm goes: keys, then ringing.
void Pass(bool *ringing)
{
    HandleKeys();
    RingingStep(ringing);
}

TEST_F(AlarmTest, RingsOnceAndUntilEscapeThenAgainWhenRearmedInTheMinute)
{
    Reset(CURSOR_TIME, 0, 0, 2, 0);
    bool ringing = false;
    SetAlarmMinutesAhead(0);

    Hold({KEY_ENTER}); // armed inside the alarm minute: COMMIT and the ring together
    Pass(&ringing);
    EXPECT_TRUE(ringing);
    EXPECT_EQ(Playing(), S_COMMIT | S_ALARM2);
    EXPECT_NE(TestSoundLooping(sound_alarm[2]), 0);

    Hold({});
    Pass(&ringing);
    SetAlarmMinutesAhead(-1); // the minute has passed
    Pass(&ringing);
    EXPECT_TRUE(ringing);
    EXPECT_EQ(CopyCount(sound_alarm[2]), 1);

    Hold({KEY_ESCAPE}); // disarmed and silenced in the same pass
    Pass(&ringing);
    EXPECT_FALSE(ringing);
    EXPECT_EQ(Playing() & (S_ALARM0 | S_ALARM1 | S_ALARM2), 0);
    EXPECT_NE(Playing() & S_CANCEL, 0);

    Hold({KEY_ENTER}); // re-armed after the minute: silent
    Pass(&ringing);
    EXPECT_EQ(alarm_on, 1);
    EXPECT_FALSE(ringing);
    EXPECT_EQ(Playing() & (S_ALARM0 | S_ALARM1 | S_ALARM2), 0);

    Hold({KEY_ESCAPE});
    Pass(&ringing);
    SetAlarmMinutesAhead(0); // re-armed within the minute: rings at once
    Hold({KEY_ENTER});
    Pass(&ringing);
    EXPECT_TRUE(ringing);
    EXPECT_NE(TestSoundLooping(sound_alarm[2]), 0);
}

} // namespace
