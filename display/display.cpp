/*
 * Paints a frame from one table. DrawScreen walks DRAW_ORDER from top to bottom, skips rows whose
 * condition does not fit alarm_on, and calls the action of the others. An action takes its
 * picture, place and colour from its row, and what it shows from the shared state or from `now`.
 * Adding something to the screen therefore means adding a row at the right depth.
 */
#include "display/display.h"

#include <math.h>

#include "core/assets.h"
#include "core/minute.h"
#include "core/state.h"
#include "platform/platform.h"

namespace {

// The clock pictures span y 20 to 180, with their middle at 100; the hands turn about a point 3
// pixels lower, and likewise 3 to the right (103 and 323 against 100 and 320).
const int DIAL_CENTRE_Y = 103;

enum Condition { ALWAYS, ARMED, DISARMED };

struct Rect {
    int x1, y1, x2, y2;
};

// Declared ahead because DrawAction takes a DrawStep and DrawStep holds a DrawAction.
struct DrawStep;
typedef void (*DrawAction)(const DrawStep &step, time_t now);

// One row of the draw order. Pictures use `image` and `rect`; texts are
// placed with their top-left at (rect.x1, rect.y1) in `rgb` at `text_size`;
// hands take their dial centre from the same point.
struct DrawStep {
    // The handle's address, not its value: the table exists before the images are loaded, and a
    // copied value would stay -1.
    const int *image;
    DrawAction action;
    Rect rect;
    int text_size;
    uint32_t rgb;
    Condition condition;
};

const uint32_t LIGHT_GREEN = 0x96C896;
const uint32_t BLACK = 0x000000;
const uint32_t BLUE = 0x0000FF;

struct CursorFrame {
    uint8_t cursor;
    Rect rect;
};

// The frames of the two setting plates reach 10 pixels past the plate on each side: {20, 300, 254,
// 366} becomes {10, 290, 264, 376}. Moving a plate means moving its frame here.
const CursorFrame CURSOR_FRAMES[] = {
    {CURSOR_TIME, {10, 290, 264, 376}},
    {CURSOR_HOUR, {260, 290, 343, 376}},
    {CURSOR_MINUTES, {353, 290, 436, 376}},
    {CURSOR_SOUND, {10, 370, 264, 456}},
    {CURSOR_SOUND_SELECT, {260, 370, 436, 456}},
};

struct Hand {
    double length;
    int red, green, blue;
    float thickness;
};

const Hand HOUR_HAND = {30.0, 255, 0, 255, 5.0f};
const Hand MINUTE_HAND = {60.0, 255, 0, 0, 3.0f};

uint32_t Colour(uint32_t rgb)
{
    // Red is the highest of the three bytes: 0x96C896 gives 150, 200, 150.
    return MakeColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void DrawText(const DrawStep &s, const char *text)
{
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    DrawTextFormat(s.rect.x1, s.rect.y1, Colour(s.rgb), "%s", text);
}

void DrawPictureAtOwnSize(const DrawStep &s, time_t)
{
    DrawImage(s.rect.x1, s.rect.y1, *s.image, 1);
}

void DrawPicture(const DrawStep &s, time_t)
{
    DrawImageStretched(s.rect.x1, s.rect.y1, s.rect.x2, s.rect.y2, *s.image, 1);
}

void DrawBox(const DrawStep &s, time_t)
{
    FillBox(s.rect.x1, s.rect.y1, s.rect.x2, s.rect.y2, Colour(s.rgb), 1);
}

// The place comes from CURSOR_FRAMES, not from the row's rect; a cursor code without an entry
// draws nothing.
void DrawCursorFrame(const DrawStep &s, time_t)
{
    for (const CursorFrame &f : CURSOR_FRAMES) {
        if (cursor == f.cursor) {
            DrawImageStretched(f.rect.x1, f.rect.y1, f.rect.x2, f.rect.y2, *s.image, 1);
            return;
        }
    }
}

void DrawAlarmTime(const DrawStep &s, time_t)
{
    char text[TIME_TEXT_SIZE];
    HourMinuteText(alarm_hour, alarm_minutes, text);
    DrawText(s, text);
}

void DrawAlarmHands(const DrawStep &s, time_t)
{
    // Only x1 is passed on; the height is fixed by DIAL_CENTRE_Y, so changing y1 in the row moves
    // nothing.
    DrawClockHands(alarm_hour, alarm_minutes, s.rect.x1);
}

void DrawCurrentTime(const DrawStep &s, time_t now)
{
    char text[TIME_TEXT_SIZE];
    LocalMinuteText(now, text);
    DrawText(s, text);
}

void DrawCurrentHands(const DrawStep &s, time_t now)
{
    struct tm local;
    // A time that cannot be converted leaves the dial without hands, just as its text is then
    // empty.
    if (LocalTime(now, &local) == 0)
        DrawClockHands(local.tm_hour, local.tm_min, s.rect.x1);
}

void DrawCountdown(const DrawStep &s, time_t now)
{
    int steps = CountdownSteps(now, alarm_hour, alarm_minutes);
    char text[TIME_TEXT_SIZE];
    // Hours wrap at a day, as the count can exceed one: 450 steps read 07:30, and 1500 steps read
    // 01:00.
    HourMinuteText(steps / 60 % 24, steps % 60, text);
    DrawText(s, text);
}

void DrawSoundLabel(const DrawStep &s, time_t)
{
    DrawText(s, ALARM_SOUND_NAMES[alarm_sound_no]);
}

// Each row is drawn over the ones before it.
const DrawStep DRAW_ORDER[] = {
    {&image_wood1, DrawPictureAtOwnSize, {0, 0, 0, 0}, 0, 0, ALWAYS},
    {&image_clock, DrawPicture, {20, 20, 180, 180}, 0, 0, ALWAYS},
    {&image_clock, DrawPicture, {240, 20, 400, 180}, 0, 0, ALWAYS},
    {&image_stop_watch, DrawPicture, {460, 20, 620, 180}, 0, 0, ALWAYS},
    {nullptr, DrawBox, {499, 99, 577, 125}, 0, LIGHT_GREEN, ALWAYS},
    {&image_plate_now, DrawPicture, {20, 200, 180, 264}, 0, 0, ALWAYS},
    {&image_plate_alarm, DrawPicture, {240, 200, 400, 264}, 0, 0, ALWAYS},
    {&image_plate_time_remaining, DrawPicture, {460, 200, 620, 264}, 0, 0, ALWAYS},
    {&image_alarm_time_setting, DrawPicture, {20, 300, 254, 366}, 0, 0, ALWAYS},
    {&image_alarm_sound_setting, DrawPicture, {20, 380, 254, 446}, 0, 0, ALWAYS},
    {&image_alarm_on, DrawPicture, {450, 300, 620, 460}, 0, 0, ARMED},
    {&image_alarm_off, DrawPicture, {450, 300, 620, 460}, 0, 0, DISARMED},
    {&image_frame, DrawCursorFrame, {0, 0, 0, 0}, 0, 0, DISARMED},
    {nullptr, DrawAlarmTime, {270, 303, 0, 0}, 60, BLACK, ALWAYS},
    {nullptr, DrawAlarmTime, {300, 130, 0, 0}, 15, BLUE, ALWAYS},
    {nullptr, DrawAlarmHands, {323, DIAL_CENTRE_Y, 0, 0}, 0, 0, ALWAYS},
    {nullptr, DrawCurrentTime, {80, 130, 0, 0}, 15, BLUE, ALWAYS},
    {nullptr, DrawCurrentHands, {103, DIAL_CENTRE_Y, 0, 0}, 0, 0, ALWAYS},
    {nullptr, DrawCountdown, {516, 104, 0, 0}, 15, BLUE, ALWAYS},
    {nullptr, DrawSoundLabel, {275, 400, 0, 0}, 30, BLACK, ALWAYS},
};

bool ConditionHolds(Condition c)
{
    switch (c) {
    case ARMED:
        return alarm_on != 0;
    case DISARMED:
        return alarm_on == 0;
    default:
        return true;
    }
}

void DrawHand(int centre_x, double turns, const Hand &hand)
{
    // Turns run clockwise from twelve o'clock, and the cosine is subtracted because y grows
    // downwards. A quarter turn of length 60 from x 103 ends at (163, 103).
    double a = 2.0 * M_PI * turns;
    double x2 = centre_x + hand.length * sin(a);
    double y2 = DIAL_CENTRE_Y - hand.length * cos(a);
    DrawSmoothLine(static_cast<float>(centre_x), static_cast<float>(DIAL_CENTRE_Y),
                   static_cast<float>(x2), static_cast<float>(y2),
                   MakeColor(hand.red, hand.green, hand.blue), hand.thickness);
}

} // namespace

void DrawClockHands(int8_t hours, int8_t minutes, int centre_x)
{
    // Hours past 12 need no reduction, since whole turns cancel in the sine and cosine: 15:30
    // gives about 1.292 turns and points where 3:30 does.
    DrawHand(centre_x, hours / 12.0 + minutes / 12.0 / 60.0, HOUR_HAND);
    DrawHand(centre_x, minutes / 60.0, MINUTE_HAND);
}

void DrawScreen(time_t now)
{
    // The platform's text size is sticky; set it only where the size changes,
    // which the order above makes 60, 15 and 30 once each.
    int text_size = 0;
    for (const DrawStep &s : DRAW_ORDER) {
        if (!ConditionHolds(s.condition))
            continue;
        // The remembered size restarts at 0 with each frame, so the first text row sets it again
        // whatever size the last frame ended with.
        if (s.text_size != 0 && s.text_size != text_size) {
            text_size = s.text_size;
            SetTextSize(text_size);
        }
        s.action(s, now);
    }
}
