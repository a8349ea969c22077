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

int CountdownSteps(time_t now, int hour, int minutes)
{
    char alarm_text[TIME_TEXT_SIZE];
    char local_text[TIME_TEXT_SIZE];
    HourMinuteText(hour, minutes, alarm_text);
    LocalMinuteText(now, local_text);
    int steps = 0;
    while (strcmp(local_text, alarm_text) != 0 && steps < MAX_COUNTDOWN_STEPS) {
        steps++;
        now += 60;
        LocalMinuteText(now, local_text);
    }
    return steps;
}
