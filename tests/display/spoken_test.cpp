// What a screen reader is told of the screen: each item in the screen's
// words and digits, the focus that follows the settings cursor, the ring,
// and a new telling only when something shown changed.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/minute.h"
#include "core/state.h"
#include "display/display.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

namespace {

// 2026-12-15 07:29:10 UTC; the local time of the machine that runs the test
// is read through the same functions as the screen's.
const time_t NOW = 1797319750;

struct Told {
    int calls;
    AccessItem items[ACCESS_MAX_ITEMS];
    int count;
    int focus;
};

Told Last(void)
{
    Told t = {};
    t.calls = TestAccessibleTold(t.items, &t.count, &t.focus);
    return t;
}

void SetState(int hour, int minutes, int sound, int on, int cursor_code)
{
    alarm_hour = static_cast<int8_t>(hour);
    alarm_minutes = static_cast<int8_t>(minutes);
    alarm_sound_no = static_cast<int8_t>(sound);
    alarm_on = static_cast<uint8_t>(on);
    cursor = static_cast<uint8_t>(cursor_code);
}

std::string Now(time_t t)
{
    char text[TIME_TEXT_SIZE];
    LocalMinuteText(t, text);
    return text;
}

std::string Remaining(time_t t, int hour, int minutes)
{
    int steps = CountdownSteps(t, hour, minutes);
    char text[TIME_TEXT_SIZE];
    HourMinuteText(steps / 60 % 24, steps % 60, text);
    return text;
}

TEST(Spoken, ItemsInTheScreensWordsAndDigits)
{
    SetState(7, 30, 2, 0, CURSOR_TIME);
    DescribeScreen(NOW, false);
    Told t = Last();
    const struct {
        AccessRole role;
        std::string name;
        std::string text;
        int number;
    } expected[] = {
        {ACCESS_LABEL, "NOW " + Now(NOW), "", 0},
        {ACCESS_LABEL, "ALARM 07:30", "", 0},
        {ACCESS_LABEL, "TIME REMAINING " + Remaining(NOW, 7, 30), "", 0},
        {ACCESS_LABEL, "ALARM TIME", "", 0},
        {ACCESS_SPIN, "HOUR 07", "07", 7},
        {ACCESS_SPIN, "MINUTES 30", "30", 30},
        {ACCESS_LABEL, "ALARM SOUND", "", 0},
        {ACCESS_SPIN, "ALARM SOUND SIREN", "SIREN", 2},
        {ACCESS_TOGGLE, "ALARM OFF", "", 0},
    };
    ASSERT_EQ(t.count, 9);
    for (int i = 0; i < t.count; i++) {
        EXPECT_EQ(t.items[i].role, expected[i].role) << i;
        EXPECT_EQ(t.items[i].name, expected[i].name) << i;
        EXPECT_EQ(t.items[i].text, expected[i].text) << i;
        EXPECT_EQ(t.items[i].number, expected[i].number) << i;
    }
    EXPECT_EQ(t.items[3].focusable, 1);
    EXPECT_EQ(t.items[6].focusable, 1);
    EXPECT_EQ(t.items[0].focusable, 0);
}

// The item that the frame marks has the focus; armed, the frame is gone and
// the bell, which Escape acts on, has it.
TEST(Spoken, FocusFollowsTheCursor)
{
    const struct {
        int cursor;
        int on;
        int focus;
        const char *name;
    } rows[] = {
        {CURSOR_TIME, 0, 3, "ALARM TIME"},
        {CURSOR_HOUR, 0, 4, "HOUR 05"},
        {CURSOR_MINUTES, 0, 5, "MINUTES 09"},
        {CURSOR_SOUND, 0, 6, "ALARM SOUND"},
        {CURSOR_SOUND_SELECT, 0, 7, "ALARM SOUND EMARGENCY"},
        {CURSOR_HOUR, 1, 8, "ALARM ON"},
    };
    for (const auto &r : rows) {
        SetState(5, 9, 1, r.on, r.cursor);
        DescribeScreen(NOW, false);
        Told t = Last();
        ASSERT_EQ(t.focus, r.focus) << r.name;
        EXPECT_EQ(t.items[t.focus].name, std::string(r.name));
    }
}

TEST(Spoken, TheRingIsAnAlertThatSaysHowToStopIt)
{
    SetState(7, 30, 0, 1, CURSOR_TIME);
    DescribeScreen(NOW + 50, true);
    Told t = Last();
    ASSERT_EQ(t.count, 10);
    EXPECT_EQ(t.items[9].role, ACCESS_ALERT);
    EXPECT_STREQ(t.items[9].name, "ALARM 07:30 CALLING");
    EXPECT_NE(strstr(t.items[9].text, "ESCAPE"), nullptr) << t.items[9].text;
    SetState(7, 30, 0, 0, CURSOR_TIME);
    DescribeScreen(NOW + 51, false);
    EXPECT_EQ(Last().count, 9);
}

// Frames come many times a second while a key is held; the platform hears
// only what changed.
TEST(Spoken, ToldOnlyWhenSomethingShownChanged)
{
    SetState(8, 15, 0, 0, CURSOR_HOUR);
    DescribeScreen(NOW, false);
    int calls = Last().calls;
    for (int second = 0; second < 40; second++)
        DescribeScreen(NOW + second % 20, false);
    EXPECT_EQ(Last().calls, calls) << "the same minute and state";
    cursor = CURSOR_MINUTES;
    DescribeScreen(NOW, false);
    EXPECT_EQ(Last().calls, calls + 1) << "the cursor moved";
    DescribeScreen(NOW + 60, false);
    EXPECT_EQ(Last().calls, calls + 2) << "the minute turned";
    EXPECT_EQ(Last().items[0].name, "NOW " + Now(NOW + 60));
}

} // namespace
