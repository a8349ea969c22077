// The keys, the cursor, arming and the ringing, driven through the real
// platform: key state goes in at the platform's seam, and the test reads
// back which sounds the mixer is playing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "alarm/alarm.h"
#include "core/assets.h"
#include "core/state.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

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

TempDir *work_root;

class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        work_root = new TempDir;
        ASSERT_EQ(StartPlatform("VARNELLO ALARM TEST"), 0);
        // Two-second tones: long enough to be still playing when a case checks.
        int hz = 300;
        for (int *handle : SOUND_HANDLES) {
            std::string path = work_root->File(std::to_string(hz) + ".wav");
            WriteToneWav(path, 2000, hz);
            *handle = LoadSoundFile(path.c_str(), 3, -1);
            ASSERT_NE(*handle, -1) << path;
            hz += 100;
        }
    }

    void TearDown() override
    {
        PlatformEnd();
        delete work_root;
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

// Each case starts silent, with no key held, in a working directory of its
// own, because arming writes the settings files there.
class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_dir = std::filesystem::current_path();
        Reset(CURSOR_TIME, 0, 0, 0, 0);
    }

    void TearDown() override { std::filesystem::current_path(old_dir); }

    void Reset(uint8_t at, int8_t hour, int8_t minutes, int8_t sound_no, uint8_t on)
    {
        for (int *handle : SOUND_HANDLES)
            HaltSound(*handle);
        Hold({});
        std::string dir = work_root->File("case" + std::to_string(next_dir++));
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        std::filesystem::current_path(dir);
        cursor = at;
        alarm_hour = hour;
        alarm_minutes = minutes;
        alarm_sound_no = sound_no;
        alarm_on = on;
    }

    std::filesystem::path old_dir;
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
        EXPECT_EQ(std::filesystem::exists("SAVE_DATA"), c.on == 0 && c.new_on == 1);
    }
}

TEST_F(AlarmTest, ArmingSavesTheSettingsInMemory)
{
    Reset(CURSOR_HOUR, 7, 5, 2, 0);
    Hold({KEY_ENTER});
    EXPECT_EQ(HandleKeys(), 100);
    EXPECT_EQ(ReadFile("SAVE_DATA/hour.txt"), "07");
    EXPECT_EQ(ReadFile("SAVE_DATA/minutes.txt"), "05");
    EXPECT_EQ(ReadFile("SAVE_DATA/alarm_sound_no.txt"), "2");
    EXPECT_EQ(ReadFile("ACCESS"), "");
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

// The alarm is 07:30 in the cases below; these are the clock readings.
const time_t BEFORE_MINUTE = Utc("2026-12-15 07:29:59");
const time_t MINUTE_START = Utc("2026-12-15 07:30:00");
const time_t IN_MINUTE = Utc("2026-12-15 07:30:40");
const time_t AFTER_MINUTE = Utc("2026-12-15 07:31:00");

TEST_F(AlarmTest, AlarmTimeIsTheAlarmsLocalMinute)
{
    ScopedTimeZone zone("UTC");
    Reset(CURSOR_TIME, 7, 30, 0, 0);
    EXPECT_EQ(IsAlarmTime(BEFORE_MINUTE), 0);
    EXPECT_EQ(IsAlarmTime(MINUTE_START), 1);
    EXPECT_EQ(IsAlarmTime(IN_MINUTE), 1);
    EXPECT_EQ(IsAlarmTime(AFTER_MINUTE), 0);
    alarm_hour = 19;
    EXPECT_EQ(IsAlarmTime(IN_MINUTE), 0);
    ScopedTimeZone evening("TST-12"); // 19:30 local
    EXPECT_EQ(IsAlarmTime(IN_MINUTE), 1);
}

struct RingCase {
    uint8_t on;
    bool ringing;
    bool at_alarm_minute;
    bool new_ringing;
    int after;
    bool prepared; // the sound is prepared for the alarm minute
};

// Sound 1 is selected. A ringing case starts with all three alarm sounds
// looping, so a stop must halt every one and a ring must not restart one.
// Only armed and waiting for the minute is the sound prepared.
const RingCase RING_CASES[] = {
    {0, false, false, false, 0, false},
    {0, false, true, false, 0, false},
    {1, false, false, false, 0, true},
    {1, false, true, true, S_ALARM1, false},
    {1, true, false, true, S_ALARM0 | S_ALARM1 | S_ALARM2, false},
    {1, true, true, true, S_ALARM0 | S_ALARM1 | S_ALARM2, false},
    {0, true, false, false, 0, false},
    {0, true, true, false, 0, false},
};

TEST_F(AlarmTest, RingingStepFollowsArmedRingingAndMinute)
{
    ScopedTimeZone zone("UTC");
    for (const RingCase &c : RING_CASES) {
        SCOPED_TRACE(testing::Message() << "armed " << int(c.on) << " ringing " << c.ringing
                                        << " at minute " << c.at_alarm_minute);
        Reset(CURSOR_TIME, 7, 30, 1, c.on);
        bool ringing = c.ringing;
        if (ringing)
            for (int sound : sound_alarm)
                StartSound(sound, PLAY_LOOP, 1);

        RingingStep(&ringing, c.at_alarm_minute ? IN_MINUTE : BEFORE_MINUTE);
        EXPECT_EQ(ringing, c.new_ringing);
        EXPECT_EQ(Playing(), c.after);
        EXPECT_EQ(TestPreparedSound(), c.prepared ? MINUTE_START : 0);
        for (int sound : sound_alarm) {
            EXPECT_LE(CopyCount(sound), 1);
            EXPECT_EQ(TestSoundLooping(sound), TestSoundPlaying(sound));
        }
    }
}

struct FallbackCase {
    int broken; // sounds that did not load, so that their handles are -1
    int8_t sound_no;
    int rings; // the one sound that loops at the alarm minute
};

const int ALL_ALARMS = S_ALARM0 | S_ALARM1 | S_ALARM2;

const FallbackCase FALLBACK_CASES[] = {
    {0, 1, S_ALARM1},
    {S_ALARM0 | S_ALARM2, 1, S_ALARM1},
    {S_ALARM1, 1, S_ALARM0},
    {S_ALARM0, 0, S_ALARM1},
    {S_ALARM0 | S_ALARM2, 2, S_ALARM1},
    {ALL_ALARMS, 1, S_COMMIT},
    {ALL_ALARMS | S_COMMIT, 1, S_CURSOR},
    {ALL_ALARMS | S_COMMIT | S_CURSOR, 1, S_CANCEL},
    {ALL_ALARMS | S_COMMIT | S_CURSOR | S_CANCEL, 1, 0},
};

TEST_F(AlarmTest, BrokenAlarmSoundRingsWithASoundThatLoaded)
{
    ScopedTimeZone zone("UTC");
    int loaded[6];
    for (int i = 0; i < 6; i++)
        loaded[i] = *SOUND_HANDLES[i];
    auto set_broken = [&](int broken) {
        for (int i = 0; i < 6; i++)
            *SOUND_HANDLES[i] = broken & (1 << i) ? -1 : loaded[i];
    };
    for (const FallbackCase &c : FALLBACK_CASES) {
        SCOPED_TRACE(testing::Message() << "broken " << c.broken << ", sound " << int(c.sound_no));
        Reset(CURSOR_TIME, 7, 30, c.sound_no, 1);
        bool ringing = false;
        set_broken(c.broken);
        RingingStep(&ringing, IN_MINUTE);
        set_broken(0);
        EXPECT_TRUE(ringing);
        EXPECT_EQ(Playing(), c.rings);
        for (int i = 0; i < 6; i++) {
            if (c.rings & (1 << i)) {
                EXPECT_EQ(CopyCount(*SOUND_HANDLES[i]), 1);
                EXPECT_EQ(TestSoundLooping(*SOUND_HANDLES[i]), TestSoundPlaying(*SOUND_HANDLES[i]));
            }
        }

        // Escape stops whichever sound rang.
        alarm_on = 0;
        set_broken(c.broken);
        RingingStep(&ringing, IN_MINUTE);
        set_broken(0);
        EXPECT_FALSE(ringing);
        EXPECT_EQ(Playing(), 0);
    }
}

// One pass of the frame loop as far as the alarm goes: keys, then ringing.
void Pass(bool *ringing, time_t now)
{
    HandleKeys();
    RingingStep(ringing, now);
}

TEST_F(AlarmTest, RingsOnceAndUntilEscapeThenAgainWhenRearmedInTheMinute)
{
    ScopedTimeZone zone("UTC");
    Reset(CURSOR_TIME, 7, 30, 2, 0);
    bool ringing = false;

    Hold({KEY_ENTER}); // armed inside the alarm minute: COMMIT and the ring together
    Pass(&ringing, MINUTE_START);
    EXPECT_TRUE(ringing);
    EXPECT_EQ(Playing(), S_COMMIT | S_ALARM2);
    EXPECT_NE(TestSoundLooping(sound_alarm[2]), 0);

    Hold({});
    Pass(&ringing, IN_MINUTE);
    Pass(&ringing, AFTER_MINUTE); // the minute has passed
    EXPECT_TRUE(ringing);
    EXPECT_EQ(CopyCount(sound_alarm[2]), 1);

    Hold({KEY_ESCAPE}); // disarmed and silenced in the same pass
    Pass(&ringing, AFTER_MINUTE);
    EXPECT_FALSE(ringing);
    EXPECT_EQ(Playing() & (S_ALARM0 | S_ALARM1 | S_ALARM2), 0);
    EXPECT_NE(Playing() & S_CANCEL, 0);

    EXPECT_EQ(TestPreparedSound(), 0);

    Hold({KEY_ENTER}); // re-armed after the minute: silent, prepared for tomorrow
    Pass(&ringing, AFTER_MINUTE);
    EXPECT_EQ(alarm_on, 1);
    EXPECT_FALSE(ringing);
    EXPECT_EQ(Playing() & (S_ALARM0 | S_ALARM1 | S_ALARM2), 0);
    EXPECT_EQ(TestPreparedSound(), MINUTE_START + 24 * 60 * 60);

    Hold({KEY_ESCAPE});
    Pass(&ringing, AFTER_MINUTE);
    Hold({KEY_ENTER}); // re-armed within the minute: rings at once
    Pass(&ringing, IN_MINUTE);
    EXPECT_TRUE(ringing);
    EXPECT_NE(TestSoundLooping(sound_alarm[2]), 0);
}

// Stop on the notification is Escape: in the pass it comes, CANCEL plays,
// the alarm disarms and stops, the cursor stays, and nothing is saved. A
// Stop pressed on a notification already withdrawn counts for nothing, nor
// for the next ring's.
TEST_F(AlarmTest, StopOnTheNotificationActsAsEscape)
{
    ScopedTimeZone zone("UTC");
    Reset(CURSOR_SOUND_SELECT, 7, 30, 2, 1);
    bool ringing = false;
    Pass(&ringing, MINUTE_START);
    ASSERT_TRUE(ringing);
    Pass(&ringing, IN_MINUTE); // nothing pressed yet
    EXPECT_TRUE(ringing);

    if (TestPressStop() != 0)
        GTEST_SKIP() << "no notification here";
    EXPECT_EQ(HandleKeys(), 100);
    RingingStep(&ringing, IN_MINUTE);
    EXPECT_FALSE(ringing);
    EXPECT_EQ(alarm_on, 0);
    EXPECT_EQ(cursor, CURSOR_SOUND_SELECT);
    EXPECT_EQ(Playing(), S_CANCEL);
    EXPECT_FALSE(std::filesystem::exists("SAVE_DATA"));
    EXPECT_EQ(HandleKeys(), 0); // taken once

    EXPECT_EQ(TestPressStop(), -1); // too late: withdrawn
    Hold({KEY_ENTER});
    Pass(&ringing, IN_MINUTE);
    Hold({});
    Pass(&ringing, IN_MINUTE);
    EXPECT_EQ(alarm_on, 1);
    EXPECT_TRUE(ringing);
}

} // namespace
