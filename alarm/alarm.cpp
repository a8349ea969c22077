#include "alarm/alarm.h"

#include <stdio.h>

#include "core/assets.h"
#include "core/minute.h"
#include "core/state.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// The settings are 8-bit: add in 8 bits, take the remainder of the
// sign-extended sum, store back in 8 bits. In range, no sum reaches 128.
int8_t Step(int8_t value, int add, int modulus)
{
    int8_t sum = static_cast<int8_t>(value + add);
    return static_cast<int8_t>(sum % modulus);
}

void HourUp(void) { alarm_hour = Step(alarm_hour, 25, 24); }
void HourDown(void) { alarm_hour = Step(alarm_hour, 23, 24); }
void MinutesUp(void) { alarm_minutes = Step(alarm_minutes, 61, 60); }
void MinutesDown(void) { alarm_minutes = Step(alarm_minutes, 59, 60); }

void EndPreview(void) { HaltSound(sound_alarm[alarm_sound_no]); }

void SoundUp(void)
{
    EndPreview();
    alarm_sound_no = Step(alarm_sound_no, 4, 3);
}

void SoundDown(void)
{
    EndPreview();
    alarm_sound_no = Step(alarm_sound_no, 2, 3);
}

// FEEDBACK plays before the change; PREVIEW plays the choice made by it.
enum Cue { FEEDBACK, PREVIEW };

struct Transition {
    uint8_t cursor;
    int key;
    void (*change)(void);
    uint8_t new_cursor;
    Cue sound;
    int result;
};

// Rows of one cursor code stand in the order their keys are queried.
const Transition TRANSITIONS[] = {
    {CURSOR_TIME, KEY_RIGHT, nullptr, CURSOR_HOUR, FEEDBACK, 100},
    {CURSOR_TIME, KEY_DOWN, nullptr, CURSOR_SOUND, FEEDBACK, 100},
    {CURSOR_HOUR, KEY_RIGHT, nullptr, CURSOR_MINUTES, FEEDBACK, 100},
    {CURSOR_HOUR, KEY_LEFT, nullptr, CURSOR_TIME, FEEDBACK, 100},
    {CURSOR_HOUR, KEY_UP, HourUp, CURSOR_HOUR, FEEDBACK, 100},
    {CURSOR_HOUR, KEY_DOWN, HourDown, CURSOR_HOUR, FEEDBACK, 100},
    {CURSOR_MINUTES, KEY_LEFT, nullptr, CURSOR_HOUR, FEEDBACK, 100},
    {CURSOR_MINUTES, KEY_UP, MinutesUp, CURSOR_MINUTES, FEEDBACK, 50},
    {CURSOR_MINUTES, KEY_DOWN, MinutesDown, CURSOR_MINUTES, FEEDBACK, 50},
    {CURSOR_SOUND, KEY_UP, nullptr, CURSOR_TIME, FEEDBACK, 100},
    {CURSOR_SOUND, KEY_RIGHT, nullptr, CURSOR_SOUND_SELECT, PREVIEW, 100},
    {CURSOR_SOUND_SELECT, KEY_LEFT, EndPreview, CURSOR_SOUND, FEEDBACK, 100},
    {CURSOR_SOUND_SELECT, KEY_UP, SoundUp, CURSOR_SOUND_SELECT, PREVIEW, 100},
    {CURSOR_SOUND_SELECT, KEY_DOWN, SoundDown, CURSOR_SOUND_SELECT, PREVIEW, 100},
};

int CursorStep(void)
{
    for (const Transition &t : TRANSITIONS) {
        if (t.cursor != cursor || IsKeyDown(t.key) != 1)
            continue;
        if (t.sound == FEEDBACK)
            StartSound(sound_cursor, PLAY_ONCE, 1);
        if (t.change != nullptr)
            t.change();
        cursor = t.new_cursor;
        if (t.sound == PREVIEW)
            StartSound(sound_alarm[alarm_sound_no], PLAY_ONCE, 1);
        return t.result;
    }
    return 0;
}

// The chosen alarm sound; when that did not load, the first alarm sound that
// did; failing those, any sound that did (cancel last, as Escape plays it),
// so that a bell drawn ringing is heard.
int RingSound(void)
{
    const int choices[] = {sound_alarm[alarm_sound_no], sound_alarm[0], sound_alarm[1], sound_alarm[2],
                           sound_commit, sound_cursor, sound_cancel};
    for (int sound : choices)
        if (sound != -1)
            return sound;
    return -1;
}

// The notification tells what rings, "07:30  SIREN", under the title.
void NotifyRinging(void)
{
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d  %s", alarm_hour, alarm_minutes, ALARM_SOUND_NAMES[alarm_sound_no]);
    ShowNotification(APP_TITLE, text);
}

} // namespace

int HandleKeys(void)
{
    if (IsKeyDown(KEY_ENTER) == 1 && alarm_on == 0) {
        // The sound first: saving waits for the disk.
        HaltSound(sound_alarm[alarm_sound_no]);
        StartSound(sound_commit, PLAY_ONCE, 1);
        SaveSettings();
        alarm_on = 1;
        return 100;
    }
    // Stop on the notification is Escape pressed from elsewhere.
    if ((IsKeyDown(KEY_ESCAPE) == 1 || NotificationStopped() == 1) && alarm_on == 1) {
        StartSound(sound_cancel, PLAY_ONCE, 1);
        alarm_on = 0;
        return 100;
    }
    // Armed, only Escape counts; disarmed, Escape is ignored and arrows act.
    if (alarm_on == 1)
        return 0;
    return CursorStep();
}

uint8_t IsAlarmTime(time_t now)
{
    return IsLocalMinute(now, alarm_hour, alarm_minutes) ? 1 : 0;
}

void RingingStep(bool *ringing, time_t now)
{
    if (alarm_on == 1 && IsAlarmTime(now) == 1 && !*ringing) {
        StartSound(RingSound(), PLAY_LOOP, 1);
        RequestAttention(1);
        NotifyRinging();
        *ringing = true;
    }
    if (alarm_on == 0 && *ringing) {
        for (int sound : sound_alarm)
            HaltSound(sound);
        HaltSound(RingSound()); // a feedback sound that stood in for them
        RequestAttention(0);
        WithdrawNotification();
        *ringing = false;
    }
    // The sound device is made ready before the minute, so that the alarm
    // is heard as the minute begins whatever the sound server did; a
    // machine gone to sleep is woken for it.
    time_t minute = alarm_on == 1 && !*ringing ? AlarmMinuteStart(now, alarm_hour, alarm_minutes) : 0;
    PrepareSound(minute);
    PrepareWake(minute > now ? minute : 0);
}
