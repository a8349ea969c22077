/*
 * Turns the shared state into the items given to a screen reader. DescribeScreen gathers the
 * current Facts on each call and stops if they equal the last ones told. Otherwise it keeps them,
 * and Tell builds the item array and passes it to ShowAccessible with the index of the focused
 * item.
 */
#include "display/display.h"

#include <stdio.h>
#include <string.h>

#include "core/minute.h"
#include "core/state.h"
#include "platform/platform.h"

namespace {

// Everything the spoken screen is made of; the texts are made again only
// when one of these changed, which is at most once a minute while idle.
struct Facts {
    char now[TIME_TEXT_SIZE];
    int countdown;
    int8_t hour, minutes, sound;
    uint8_t on, cursor;
    bool ringing;
};

// The values index the array in Tell. ALERT must stay last before ITEMS, because a screen without
// it is sent as the first BELL + 1 entries.
enum Item { NOW, ALARM, REMAINING, TIME_SETTING, HOUR, MINUTES, SOUND_SETTING, SOUND, BELL, ALERT, ITEMS };

// The item that the frame marks for each cursor code.
const struct {
    uint8_t cursor;
    Item item;
} FOCUS[] = {
    {CURSOR_TIME, TIME_SETTING}, {CURSOR_HOUR, HOUR},   {CURSOR_MINUTES, MINUTES},
    {CURSOR_SOUND, SOUND_SETTING}, {CURSOR_SOUND_SELECT, SOUND},
};

Facts told;
bool said_once;

// A field added to Facts must be compared here too, or a change in it alone is never told.
bool SameFacts(const Facts &a, const Facts &b)
{
    return strcmp(a.now, b.now) == 0 && a.countdown == b.countdown && a.hour == b.hour && a.minutes == b.minutes &&
           a.sound == b.sound && a.on == b.on && a.cursor == b.cursor && a.ringing == b.ringing;
}

// `format` must hold exactly one %s, which `detail` fills.
void Label(AccessItem *item, AccessRole role, const char *format, const char *detail)
{
    item->role = role;
    snprintf(item->name, sizeof item->name, format, detail);
}

// The name carries label and value, such as "HOUR 07"; the text carries "07" alone and the number
// 7.
void Spin(AccessItem *item, const char *label, const char *shown, int number)
{
    item->role = ACCESS_SPIN;
    snprintf(item->name, sizeof item->name, "%s %s", label, shown);
    snprintf(item->text, sizeof item->text, "%s", shown);
    item->number = number;
}

// The frame is drawn only while disarmed; armed, Escape on the bell is the
// only key that acts, so the bell has the focus.
int Focus(const Facts &f)
{
    if (f.on)
        return BELL;
    for (const auto &row : FOCUS)
        if (row.cursor == f.cursor)
            return row.item;
    // No item has the focus; ShowAccessible accepts -1 for that.
    return -1;
}

void Tell(const Facts &f)
{
    // Zeroed, so that the fields Label and Spin leave alone read as empty or 0.
    AccessItem items[ITEMS] = {};
    char alarm[TIME_TEXT_SIZE], remaining[TIME_TEXT_SIZE], hour[8], minutes[8];
    HourMinuteText(f.hour, f.minutes, alarm);
    HourMinuteText(f.countdown / 60 % 24, f.countdown % 60, remaining);
    snprintf(hour, sizeof hour, "%02d", f.hour);
    snprintf(minutes, sizeof minutes, "%02d", f.minutes);
    Label(&items[NOW], ACCESS_LABEL, "NOW %s", f.now);
    Label(&items[ALARM], ACCESS_LABEL, "ALARM %s", alarm);
    Label(&items[REMAINING], ACCESS_LABEL, "TIME REMAINING %s", remaining);
    Label(&items[TIME_SETTING], ACCESS_LABEL, "%s", "ALARM TIME");
    // A label takes the focus only with this flag; spins and toggles can take it by their role.
    items[TIME_SETTING].focusable = 1;
    Spin(&items[HOUR], "HOUR", hour, f.hour);
    Spin(&items[MINUTES], "MINUTES", minutes, f.minutes);
    Label(&items[SOUND_SETTING], ACCESS_LABEL, "%s", "ALARM SOUND");
    items[SOUND_SETTING].focusable = 1;
    Spin(&items[SOUND], "ALARM SOUND", ALARM_SOUND_NAMES[f.sound], f.sound);
    Label(&items[BELL], ACCESS_TOGGLE, "%s", f.on ? "ALARM ON" : "ALARM OFF");
    items[BELL].number = f.on;
    int count = BELL + 1;
    // Ringing raises the count from 9 to 10, and the end of ringing drops it again, which is how
    // the alert appears and goes.
    if (f.ringing) {
        AccessItem *alert = &items[ALERT];
        alert->role = ACCESS_ALERT;
        snprintf(alert->name, sizeof alert->name, "ALARM %s %s", alarm, ALARM_SOUND_NAMES[f.sound]);
        snprintf(alert->text, sizeof alert->text, "%s", "PRESS ESCAPE TO STOP");
        count = ITEMS;
    }
    ShowAccessible(items, count, Focus(f));
}

} // namespace

void DescribeScreen(time_t now, bool ringing)
{
    Facts f = {};
    LocalMinuteText(now, f.now);
    f.countdown = CountdownSteps(now, alarm_hour, alarm_minutes);
    f.hour = alarm_hour;
    f.minutes = alarm_minutes;
    f.sound = alarm_sound_no;
    f.on = alarm_on;
    f.cursor = cursor;
    f.ringing = ringing;
    if (said_once && SameFacts(f, told))
        return;
    told = f;
    said_once = true;
    Tell(f);
}
