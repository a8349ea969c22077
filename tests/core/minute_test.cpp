// The local minute as the display shows it and the alarm compares it, and
// the countdown that steps the clock to the alarm minute.
#include <gtest/gtest.h>

#include "core/minute.h"
#include "tests/support/support.h"

namespace {

TEST(LocalMinute, TextIsTheLocalHourAndMinuteOnThe24HourClock)
{
    const struct {
        const char *tz, *utc, *text;
    } cases[] = {
        {"UTC", "2026-12-15 00:00:00", "00:00"},
        {"UTC", "2026-12-15 13:05:59", "13:05"},
        {"UTC", "2026-12-15 23:59:59", "23:59"},
        {"JST-9", "2026-12-15 15:00:00", "00:00"},
        {"America/New_York", "2026-07-01 12:30:00", "08:30"},
        {"America/New_York", "2026-12-01 12:30:00", "07:30"},
    };
    for (const auto &c : cases) {
        if (!ZoneFollowed(c.tz))
            continue;
        ScopedTimeZone zone(c.tz);
        char text[TIME_TEXT_SIZE];
        LocalMinuteText(Utc(c.utc), text);
        EXPECT_STREQ(text, c.text) << c.tz << " " << c.utc;
    }
}

// The whole minute matches, from its second 0 to its second 59, and only
// on the 24-hour clock.
TEST(LocalMinute, MatchesTheAlarmTimeForItsWholeMinute)
{
    ScopedTimeZone zone("UTC");
    const struct {
        const char *utc;
        int hour, minutes, match;
    } cases[] = {
        {"2026-12-15 07:30:00", 7, 30, 1},
        {"2026-12-15 07:30:59", 7, 30, 1},
        {"2026-12-15 07:29:59", 7, 30, 0},
        {"2026-12-15 07:31:00", 7, 30, 0},
        {"2026-12-15 19:30:00", 7, 30, 0},
        {"2026-12-15 19:30:00", 19, 30, 1},
        {"2026-12-15 00:00:00", 0, 0, 1},
        {"2026-12-15 12:00:00", 0, 0, 0},
        {"2026-12-15 23:59:30", 23, 59, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsLocalMinute(Utc(c.utc), c.hour, c.minutes), c.match)
            << c.utc << " alarm " << c.hour << ":" << c.minutes;
}

// Countdown: minute steps from the local time to the alarm text.
struct CountdownCase {
    const char *tz, *utc;
    int hour, minutes, steps;
    const char *why;
};
const CountdownCase COUNTDOWN_CASES[] = {
    {"UTC", "2026-12-15 10:00:00", 10, 0, 0, "alarm is the current minute"},
    {"UTC", "2026-12-15 10:00:59", 10, 0, 0, "late in the current minute"},
    {"UTC", "2026-12-15 10:00:00", 10, 1, 1, "one minute ahead"},
    {"UTC", "2026-12-15 10:00:59", 10, 1, 1, "one minute ahead at second 59"},
    {"UTC", "2026-12-15 10:00:00", 9, 59, 1439, "one minute behind"},
    {"UTC", "2026-12-15 23:30:00", 0, 15, 45, "across midnight"},
    {"JST-9", "2026-12-15 01:00:00", 10, 0, 0, "local, not UTC"},
    // New York, spring: 02:00 EST jumps to 03:00 EDT.
    {"America/New_York", "2026-03-08 06:30:00", 3, 0, 30, "01:30 EST to 03:00 EDT"},
    {"America/New_York", "2026-03-08 06:30:00", 2, 30, 1440, "skipped minute: next day"},
    // New York, autumn: 01:00 to 01:59 come twice.
    {"America/New_York", "2026-11-01 04:30:00", 2, 0, 150, "00:30 EDT to 02:00 EST"},
    {"America/New_York", "2026-11-01 05:50:00", 1, 10, 20, "01:50 EDT to the second 01:10"},
    {"America/New_York", "2026-11-01 05:50:00", 1, 55, 5, "01:55 EDT comes first"},
    // Berlin, spring: 02:00 CET jumps to 03:00 CEST.
    {"Europe/Berlin", "2026-03-29 00:45:00", 3, 15, 30, "01:45 CET to 03:15 CEST"},
    {"Europe/Berlin", "2026-03-29 00:00:00", 2, 30, 1470, "skipped minute: next day"},
    // Berlin, autumn: 02:00 to 02:59 come twice.
    {"Europe/Berlin", "2026-10-24 23:30:00", 3, 0, 150, "01:30 CEST to 03:00 CET"},
    {"Europe/Berlin", "2026-10-25 00:30:00", 2, 29, 59, "02:30 CEST to the second 02:29"},
    {"Europe/Berlin", "2026-10-25 01:30:00", 2, 15, 1425, "second 02:30 to next day"},
};

TEST(Countdown, StepsToTheAlarmMinute)
{
    for (const CountdownCase &c : COUNTDOWN_CASES) {
        if (!ZoneFollowed(c.tz))
            continue;
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(CountdownSteps(Utc(c.utc), c.hour, c.minutes), c.steps)
            << c.tz << " " << c.utc << " alarm " << c.hour << ":" << c.minutes << ": " << c.why;
    }
}

// The count is kept for a minute: each call below follows the one before
// it, so a kept answer that outlived its minute, alarm time or zone shows.
TEST(Countdown, KeptAnswerFollowsTheMinuteTheAlarmAndTheZone)
{
    const struct {
        const char *tz, *utc;
        int hour, minutes, steps;
        const char *why;
    } calls[] = {
        {"UTC", "2026-12-15 10:00:00", 10, 5, 5, "first call"},
        {"UTC", "2026-12-15 10:00:59", 10, 5, 5, "same minute"},
        {"UTC", "2026-12-15 10:01:00", 10, 5, 4, "next minute"},
        {"UTC", "2026-12-15 10:01:30", 10, 6, 5, "alarm minutes changed"},
        {"UTC", "2026-12-15 10:01:30", 19, 6, 545, "alarm hour changed"},
        {"JST-9", "2026-12-15 10:01:30", 19, 6, 5, "zone changed"},
        {"UTC", "2026-12-15 10:01:30", 19, 6, 545, "zone changed back"},
        {"UTC", "2026-12-15 09:59:00", 19, 6, 547, "clock set back"},
        {"UTC", "2026-12-15 10:01:00", 19, 6, 545, "clock set forward again"},
        {"America/New_York", "2026-11-01 05:50:00", 1, 10, 20, "01:50 EDT"},
        {"America/New_York", "2026-11-01 06:50:00", 1, 10, 1400, "01:50 again, an hour later in EST"},
    };
    for (const auto &c : calls) {
        if (!ZoneFollowed(c.tz))
            continue;
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(CountdownSteps(Utc(c.utc), c.hour, c.minutes), c.steps) << c.tz << " " << c.utc << ": " << c.why;
    }
}

// The alarm minute begins on a whole minute that reads the alarm time while
// the second before it does not, also across the daylight-saving days.
TEST(Countdown, AlarmMinuteStartIsTheFirstSecondOfTheAlarmMinute)
{
    for (const CountdownCase &c : COUNTDOWN_CASES) {
        if (!ZoneFollowed(c.tz))
            continue;
        ScopedTimeZone zone(c.tz);
        time_t now = Utc(c.utc);
        time_t start = AlarmMinuteStart(now, c.hour, c.minutes);
        SCOPED_TRACE(testing::Message() << c.tz << " " << c.utc << ": " << c.why);
        EXPECT_EQ(start % 60, 0);
        EXPECT_EQ(start, now - now % 60 + 60 * c.steps);
        EXPECT_EQ(IsLocalMinute(start, c.hour, c.minutes), 1);
        EXPECT_EQ(IsLocalMinute(start + 59, c.hour, c.minutes), 1);
        if (c.steps > 0) {
            EXPECT_EQ(IsLocalMinute(start - 1, c.hour, c.minutes), 0);
        }
    }
}

TEST(Countdown, AnAlarmTimeThatNeverComesStopsAfterThreeDays)
{
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(CountdownSteps(Utc("2026-12-15 10:00:00"), 24, 0), 3 * 24 * 60);
}

} // namespace
