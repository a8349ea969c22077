#include "core/minute.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

// A corrupt alarm time would never match; three days of minutes covers every
// real zone's jumps and keeps the frame from hanging.
static const int MAX_COUNTDOWN_STEPS = 3 * 24 * 60;

void LocalMinuteText(time_t t, char text[TIME_TEXT_SIZE])
{
    struct tm local;
    if (LocalTime(t, &local) != 0 || strftime(text, TIME_TEXT_SIZE, "%H:%M", &local) == 0)
        text[0] = '\0';
}

void HourMinuteText(int hour, int minutes, char text[TIME_TEXT_SIZE])
{
    snprintf(text, TIME_TEXT_SIZE, "%02d:%02d", hour, minutes);
}

int IsLocalMinute(time_t now, int hour, int minutes)
{
    char alarm_text[TIME_TEXT_SIZE];
    char local_text[TIME_TEXT_SIZE];
    HourMinuteText(hour, minutes, alarm_text);
    LocalMinuteText(now, local_text);
    return strcmp(alarm_text, local_text) == 0;
}

static int StepToAlarm(time_t now, const char *local_text, const char *alarm_text)
{
    char text[TIME_TEXT_SIZE];
    snprintf(text, sizeof text, "%s", local_text);
    int steps = 0;
    while (strcmp(text, alarm_text) != 0 && steps < MAX_COUNTDOWN_STEPS) {
        steps++;
        now += 60;
        LocalMinuteText(now, text);
    }
    return steps;
}

// The count changes once a minute, and the frame loop asks for it every
// pass: the answer is kept for the minute, the alarm time and the local
// reading of now, so that a change of the zone counts at once too.
static struct {
    time_t minute;
    int hour, minutes;
    char local_text[TIME_TEXT_SIZE];
    int steps;
    bool valid;
} countdown;

int CountdownSteps(time_t now, int hour, int minutes)
{
    char alarm_text[TIME_TEXT_SIZE];
    char local_text[TIME_TEXT_SIZE];
    HourMinuteText(hour, minutes, alarm_text);
    LocalMinuteText(now, local_text);
    time_t minute = now / 60;
    if (!countdown.valid || countdown.minute != minute || countdown.hour != hour ||
        countdown.minutes != minutes || strcmp(countdown.local_text, local_text) != 0) {
        countdown.steps = StepToAlarm(now, local_text, alarm_text);
        countdown.minute = minute;
        countdown.hour = hour;
        countdown.minutes = minutes;
        snprintf(countdown.local_text, sizeof countdown.local_text, "%s", local_text);
        countdown.valid = true;
    }
    return countdown.steps;
}

time_t AlarmMinuteStart(time_t now, int hour, int minutes)
{
    return now - now % 60 + 60 * static_cast<time_t>(CountdownSteps(now, hour, minutes));
}
