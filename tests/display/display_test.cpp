// The clock face drawn into the real surface and read back pixel by pixel.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/assets.h"
#include "core/state.h"
#include "display/display.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

namespace {

// Colours are packed as 0xRRGGBB and compared for exact equality. LIGHT_GREEN is the same colour
// that ExpectText builds with MakeColor(0x96, 0xC8, 0x96).
const uint32_t LIGHT_GREEN = 0x96C896;
// Must differ from every colour the clock face draws by itself, because tests count its pixels to
// find where a picture landed.
const uint32_t PICTURE = 0xC86432;

// Half-open: x2 and y2 lie just outside, so {0, 0, 64, 48} is 64 by 48 pixels and its last column
// is x 63.
struct Rect {
    int x1, y1, x2, y2;
    bool Contains(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
};

const Rect COUNTDOWN_BOX = {499, 99, 577, 125};

// Pointers to the globals, so that a test can clear them in one loop. A handle left out of this
// list would keep its picture from one test to the next.
int *const IMAGE_HANDLES[] = {
    &image_wood1,        &image_clock,           &image_stop_watch,          &image_plate_now,
    &image_plate_alarm,  &image_plate_time_remaining, &image_alarm_time_setting,
    &image_alarm_sound_setting, &image_frame,    &image_alarm_on,            &image_alarm_off,
};

// Valid only between SetUp and TearDown of the environment; LoadSolid must not be called from a
// static initialiser.
TempDir *temp_dir;

// Starts the platform once for the whole program instead of once per test. A fatal failure in
// SetUp keeps googletest from running the tests, so none of them draws on a platform that did not
// start.
class DisplayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        temp_dir = new TempDir;
        ASSERT_EQ(StartPlatform("VARNELLO DISPLAY TEST"), 0);
    }
    void TearDown() override
    {
        PlatformEnd();
        delete temp_dir;
    }
};

// The initialiser does the work: it registers the environment before main runs the tests.
// Googletest takes ownership and deletes the object.
const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Goes through a real PNG file and LoadImageFile, so the tests draw with handles made by the
// normal loading path. The name becomes the file name, so a second call with the same name writes
// to the same path. A failed load is reported, yet -1 is still returned and the test goes on.
int LoadSolid(const char *name, int w, int h, uint32_t rgb)
{
    std::string path = temp_dir->File(std::string(name) + ".png");
    WriteSolidPng(path, w, h, rgb);
    int handle = LoadImageFile(path.c_str(), 0);
    EXPECT_NE(handle, -1) << name;
    return handle;
}

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // With -1 a picture is absent, so each test shows just the pictures it loads itself.
        for (int *h : IMAGE_HANDLES)
            *h = -1;
        alarm_hour = 0;
        alarm_minutes = 0;
        alarm_sound_no = 0;
        alarm_on = 0;
        cursor = CURSOR_TIME;
    }

    // The clear must come first: without a background picture, nothing else would remove the
    // previous frame's pixels.
    void Draw(time_t now)
    {
        ClearScreen(nullptr);
        DrawScreen(now);
    }

    // Keeps the readouts independent of the machine's zone. A test that needs another zone
    // declares its own local one, which is destroyed before this member.
    ScopedTimeZone utc{"UTC"};
};

// The colon of the large alarm time, drawn later in black, crosses the
// right edge of the hour frame.
const Rect ALARM_COLON = {330, 303, 360, 363};

// Pixels of `rgb` found outside every one of `rects`, and pixels on the
// inner border of a rectangle that do not have it.
void ExpectCoversExactly(uint32_t rgb, const std::vector<Rect> &rects, const char *what)
{
    // Counting first and checking once at the end gives one failure per kind instead of up to
    // 307,200. The interior is not checked, since hands and texts may lie over it; the border ring
    // alone proves the extent.
    int outside = 0, border_missing = 0;
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            bool inside = false, border = false;
            for (const Rect &r : rects) {
                if (r.Contains(x, y)) {
                    inside = true;
                    border |= x == r.x1 || x == r.x2 - 1 || y == r.y1 || y == r.y2 - 1;
                }
            }
            uint32_t p = Rgb(x, y);
            outside += !inside && p == rgb;
            // Black is excused only inside ALARM_COLON. The hour frame's last column, x 342, falls
            // in its range of 330 to 359, so rows 303 to 362 of that column may be black.
            border_missing += border && p != rgb && !(p == BLACK && ALARM_COLON.Contains(x, y));
        }
    }
    EXPECT_EQ(outside, 0) << what;
    EXPECT_EQ(border_missing, 0) << what;
}

int CountPixels(uint32_t rgb)
{
    return CountColor(0, 0, 640, 480, rgb);
}

const time_t NOON = Utc("2026-12-15 12:00:00");

// One picture is loaded at a time, so a PICTURE pixel can come from no other image. The clock
// picture has two rectangles because both dials use it. Each cursor frame reaches beyond what it
// surrounds: the time setting at x 20 to 254 gets a frame from 10 to 264.
TEST_F(DisplayTest, EachPictureCoversExactlyItsRectangle)
{
    struct Case {
        const char *name;
        int *handle;
        uint8_t alarm_on;
        uint8_t cursor;
        std::vector<Rect> rects;
    };
    const Case cases[] = {
        {"wood1", &image_wood1, 0, CURSOR_TIME, {{0, 0, 64, 48}}},
        {"clock", &image_clock, 0, CURSOR_TIME, {{20, 20, 180, 180}, {240, 20, 400, 180}}},
        {"STOP_WATCH", &image_stop_watch, 0, CURSOR_TIME, {{460, 20, 620, 180}}},
        {"PLATE_NOW", &image_plate_now, 0, CURSOR_TIME, {{20, 200, 180, 264}}},
        {"PLATE_ALARM", &image_plate_alarm, 0, CURSOR_TIME, {{240, 200, 400, 264}}},
        {"PLATE_TIME_REMAINING", &image_plate_time_remaining, 0, CURSOR_TIME, {{460, 200, 620, 264}}},
        {"ALARM_TIME_SETTING", &image_alarm_time_setting, 0, CURSOR_TIME, {{20, 300, 254, 366}}},
        {"ALARM_SOUND_SETTING", &image_alarm_sound_setting, 0, CURSOR_TIME, {{20, 380, 254, 446}}},
        {"ALARM_ON", &image_alarm_on, 1, CURSOR_TIME, {{450, 300, 620, 460}}},
        {"ALARM_OFF", &image_alarm_off, 0, CURSOR_TIME, {{450, 300, 620, 460}}},
        {"FRAME time", &image_frame, 0, CURSOR_TIME, {{10, 290, 264, 376}}},
        {"FRAME hour", &image_frame, 0, CURSOR_HOUR, {{260, 290, 343, 376}}},
        {"FRAME minutes", &image_frame, 0, CURSOR_MINUTES, {{353, 290, 436, 376}}},
        {"FRAME sound", &image_frame, 0, CURSOR_SOUND, {{10, 370, 264, 456}}},
        {"FRAME sound select", &image_frame, 0, CURSOR_SOUND_SELECT, {{260, 370, 436, 456}}},
    };
    for (const Case &c : cases) {
        for (int *h : IMAGE_HANDLES)
            *h = -1;
        // The background is drawn at its own size; the others are stretched.
        *c.handle = c.handle == &image_wood1 ? LoadSolid(c.name, 64, 48, PICTURE)
                                             : LoadSolid(c.name, 16, 16, PICTURE);
        alarm_on = c.alarm_on;
        cursor = c.cursor;
        Draw(NOON);
        ExpectCoversExactly(PICTURE, c.rects, c.name);
    }
}

TEST_F(DisplayTest, CountdownBoxIsExactlyItsRectangle)
{
    Draw(NOON);
    // The blue digits lie inside the box and leave its border ring untouched, so the ring can
    // still be checked.
    ExpectCoversExactly(LIGHT_GREEN, {COUNTDOWN_BOX}, "countdown box");
}

TEST_F(DisplayTest, NoCursorFrameForOtherCodesOrWhileArmed)
{
    image_frame = LoadSolid("FRAME", 16, 16, PICTURE);
    // None of these may equal a CURSOR_ constant. A new cursor position that takes one of these
    // values has to be removed from the list.
    for (uint8_t code : {0, 9, 13, 19, 22, 30, 255}) {
        cursor = code;
        Draw(NOON);
        EXPECT_EQ(CountPixels(PICTURE), 0) << "cursor " << int(code);
    }
    alarm_on = 1;
    for (uint8_t code : {CURSOR_TIME, CURSOR_HOUR, CURSOR_MINUTES, CURSOR_SOUND, CURSOR_SOUND_SELECT}) {
        cursor = code;
        Draw(NOON);
        EXPECT_EQ(CountPixels(PICTURE), 0) << "armed, cursor " << int(code);
    }
}

TEST_F(DisplayTest, ArmedStateChoosesItsPicture)
{
    const uint32_t ON = 0xE03030, OFF = 0x3030E0;
    image_alarm_on = LoadSolid("ALARM_ON", 16, 16, ON);
    image_alarm_off = LoadSolid("ALARM_OFF", 16, 16, OFF);
    for (uint8_t armed : {0, 1}) {
        alarm_on = armed;
        Draw(NOON);
        // The centre of the rectangle (450, 300)-(620, 460) shared by both pictures.
        EXPECT_EQ(Rgb(535, 380), armed ? ON : OFF);
        // The other picture must be absent altogether, not merely covered.
        EXPECT_EQ(CountPixels(armed ? OFF : ON), 0) << "armed " << int(armed);
    }
}

TEST_F(DisplayTest, LaterStepsLieOverEarlierOnes)
{
    image_wood1 = LoadSolid("wood1", 640, 480, 0x102030);
    image_clock = LoadSolid("clock", 16, 16, 0x203040);
    image_stop_watch = LoadSolid("STOP_WATCH", 16, 16, 0x304050);
    image_alarm_time_setting = LoadSolid("ALARM_TIME_SETTING", 16, 16, 0x405060);
    image_frame = LoadSolid("FRAME", 16, 16, 0x506070);
    Draw(NOON);
    // Each sample lies where the layers below it are also present: (500, 100) is inside the stop
    // watch and the countdown box, and (100, 330) is inside the time setting and its frame. A
    // swapped drawing order would show the wrong colour.
    EXPECT_EQ(Rgb(5, 5), 0x102030u);
    EXPECT_EQ(Rgb(25, 25), 0x203040u);
    EXPECT_EQ(Rgb(470, 30), 0x304050u);
    EXPECT_EQ(Rgb(500, 100), LIGHT_GREEN);
    EXPECT_EQ(Rgb(100, 330), 0x506070u);
}

// Hands: the end points of the design, sampled on both dials. A point just
// inside each end carries the hand's colour, a point just beyond it does
// not, and nothing lies behind the centre.
struct HandsCase {
    int hours, minutes;
    // The x values are offsets from the dial's centre, so one table serves both dials; the y
    // values are absolute, with the centre at 103.
    double hour_dx, hour_y, minute_dx, minute_y;
};

// The hour hand is 30 px long and moves with the minutes; the minute hand is 60 px long. At 6:30
// the hour hand stands at 195 degrees: 30 * sin = -7.76 and 103 - 30 * cos = 131.98. The 15:00 row
// must equal the 3:00 row, as the dial has 12 hours.
const HandsCase HANDS[] = {
    {0, 0, 0, 73, 0, 43},
    {3, 0, 30, 103, 0, 43},
    {15, 0, 30, 103, 0, 43},
    {6, 30, -7.76, 131.98, 0, 163},
    {9, 45, -27.72, 91.52, -60, 103},
    {23, 59, -0.26, 73.00, -6.27, 43.33},
};

struct Point {
    double x, y;
};

// Pixel n covers n up to n + 1, so the fractional point is rounded down to the pixel that contains
// it.
uint32_t RgbAt(Point p)
{
    return Rgb(static_cast<int>(floor(p.x)), static_cast<int>(floor(p.y)));
}

// The point `d` pixels from `from` in the direction from `from` to `to`.
Point Along(Point from, Point to, double d)
{
    // A negative `d` goes past `from`, away from `to`; that is how the tests reach beyond a hand's
    // end or behind the centre. The two points must differ, or the length is zero.
    double len = hypot(to.x - from.x, to.y - from.y);
    return {from.x + (to.x - from.x) / len * d, from.y + (to.y - from.y) / len * d};
}

double DistanceToSegment(Point p, Point a, Point b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    // `t` is the projection of `p` on the line, 0 at `a` and 1 at `b`. Clamping it makes a point
    // past an end measure to that end. At 3:00, (131, 103) against the minute hand gives t = 0 and
    // a distance of 28.
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The threshold of 200 rejects an edge pixel half blended with black, so a match means nearly full
// coverage. Magenta fails on its blue part.
bool IsRed(uint32_t p)
{
    return (p >> 16) >= 200 && (p & 0xFF) < 40 && ((p >> 8) & 0xFF) == 0;
}

bool IsMagenta(uint32_t p)
{
    return (p >> 16) >= 200 && (p & 0xFF) >= 200 && ((p >> 8) & 0xFF) == 0;
}

TEST_F(DisplayTest, HandsEndWhereTheTableSays)
{
    for (int cx : {103, 323}) {
        for (const HandsCase &c : HANDS) {
            SCOPED_TRACE(testing::Message() << c.hours << ":" << c.minutes << " centre " << cx);
            ClearScreen(nullptr);
            DrawClockHands(c.hours, c.minutes, cx);
            Point centre = {double(cx), 103};
            Point hour_end = {cx + c.hour_dx, c.hour_y};
            Point minute_end = {cx + c.minute_dx, c.minute_y};

            EXPECT_TRUE(IsRed(RgbAt(Along(minute_end, centre, 2))));
            EXPECT_EQ(RgbAt(Along(minute_end, centre, -2)), BLACK);
            // Three pixels, not two: at 3:00 this point is (103, 106), just clear of the hour
            // hand, which reaches y 105.5 across the centre.
            EXPECT_EQ(RgbAt(Along(centre, minute_end, -3)), BLACK);

            // Where the minute hand lies over the hour hand's end, only the
            // absence of magenta beyond that end can be seen.
            Point hour_inside = Along(hour_end, centre, 2);
            // At 0:00 the point lies on the minute hand, at distance 0, and shows red; the check
            // is skipped there.
            if (DistanceToSegment(hour_inside, centre, minute_end) > 4) {
                EXPECT_TRUE(IsMagenta(RgbAt(hour_inside)));
            }
            // Tests blue alone, because the longer minute hand may cover this pixel and red has
            // little blue.
            EXPECT_LT(RgbAt(Along(hour_end, centre, -2)) & 0xFF, 40u);
            EXPECT_EQ(RgbAt(Along(centre, hour_end, -3)), BLACK);
        }
    }
}

TEST_F(DisplayTest, HandsHaveTheirWidthAndSquareEnds)
{
    // At 3:00 both hands lie on pixel edges: the minute hand (3 px) covers
    // x 101.5 to 104.5 up to y 43, the hour hand (5 px) y 100.5 to 105.5 up
    // to x 133; neither starts behind the centre.
    ClearScreen(nullptr);
    DrawClockHands(3, 0, 103);
    EXPECT_TRUE(IsRed(Rgb(103, 43)));
    EXPECT_EQ(Rgb(103, 42), BLACK);
    EXPECT_TRUE(IsMagenta(Rgb(132, 103)));
    EXPECT_EQ(Rgb(133, 103), BLACK);
    EXPECT_EQ(Rgb(103, 106), BLACK);
    EXPECT_EQ(Rgb(100, 103), BLACK);

    // Across the minute hand: columns 102 and 103 are fully covered, while 101 and 104 are half
    // covered and so neither black nor full red.
    EXPECT_EQ(Rgb(100, 70), BLACK);
    EXPECT_NE(Rgb(101, 70), BLACK);
    EXPECT_FALSE(IsRed(Rgb(101, 70)));
    EXPECT_TRUE(IsRed(Rgb(102, 70)) && IsRed(Rgb(103, 70)));
    EXPECT_FALSE(IsRed(Rgb(104, 70)));
    EXPECT_NE(Rgb(104, 70), BLACK);
    EXPECT_EQ(Rgb(105, 70), BLACK);

    // The same across the hour hand, halfway along it: rows 101 to 104 are full, 100 and 105 half
    // covered.
    EXPECT_EQ(Rgb(118, 99), BLACK);
    EXPECT_NE(Rgb(118, 100), BLACK);
    EXPECT_FALSE(IsMagenta(Rgb(118, 100)));
    for (int y = 101; y <= 104; y++)
        EXPECT_TRUE(IsMagenta(Rgb(118, y))) << y;
    EXPECT_FALSE(IsMagenta(Rgb(118, 105)));
    EXPECT_NE(Rgb(118, 105), BLACK);
    EXPECT_EQ(Rgb(118, 106), BLACK);
}

// The point `d` pixels out from the centre of the dial at `centre_x`,
// `turns` clockwise from 12 o'clock.
Point OnDial(int centre_x, double turns, double d)
{
    // Screen y grows downwards, hence the minus: a quarter turn gives (centre_x + d, 103).
    return {centre_x + d * sin(2 * M_PI * turns), 103 - d * cos(2 * M_PI * turns)};
}

TEST_F(DisplayTest, DialsShowTheLocalTimeAndTheAlarm)
{
    ScopedTimeZone zone("EST5");
    alarm_hour = 10;
    alarm_minutes = 10;
    // The 30 seconds must not move the minute hand: half a minute is 3 degrees, or 2.9 px at
    // radius 55, more than the hand's half width of 1.5.
    Draw(Utc("2026-12-15 14:05:30")); // 09:05 local
    EXPECT_TRUE(IsMagenta(RgbAt(OnDial(103, 9 / 12.0 + 5 / 720.0, 25))));
    EXPECT_TRUE(IsRed(RgbAt(OnDial(103, 5 / 60.0, 55))));
    EXPECT_TRUE(IsMagenta(RgbAt(OnDial(323, 10 / 12.0 + 10 / 720.0, 25))));
    EXPECT_TRUE(IsRed(RgbAt(OnDial(323, 10 / 60.0, 55))));
}

// Texts: each is compared with the same text drawn alone by the platform at
// the place, size and colour of the design, over the same underlay.
struct TextCase {
    int x, y, size;
    uint32_t rgb;
    const char *text;
};

std::vector<uint32_t> ReadRegion(const Rect &r)
{
    std::vector<uint32_t> pixels;
    for (int y = r.y1; y < r.y2; y++)
        for (int x = r.x1; x < r.x2; x++)
            pixels.push_back(Rgb(x, y));
    return pixels;
}

Rect TextRegion(const TextCase &t)
{
    // A character is taken as half its size wide: "10:10" at size 60 is 150 px. The 3 px margin on
    // each side catches ink that strays outside.
    int width = static_cast<int>(strlen(t.text)) * t.size / 2;
    return {t.x - 3, t.y - 3, t.x + width + 3, t.y + t.size + 3};
}

uint32_t Underlay(int x, int y)
{
    return COUNTDOWN_BOX.Contains(x, y) ? LIGHT_GREEN : WHITE;
}

// Overwrites the surface with its own reference picture, so the caller must draw the frame again
// before the next call.
void ExpectText(const TextCase &t, int white_background)
{
    SCOPED_TRACE(t.text);
    Rect r = TextRegion(t);
    std::vector<uint32_t> frame = ReadRegion(r);

    // Without the ink check, a text missing from both pictures would pass as equal.
    int ink = 0, foreign = 0;
    for (int y = r.y1, i = 0; y < r.y2; y++) {
        for (int x = r.x1; x < r.x2; x++, i++) {
            ink += frame[i] == t.rgb;
            foreign += frame[i] != t.rgb && frame[i] != Underlay(x, y);
        }
    }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(foreign, 0) << "pixels neither text colour nor untouched";

    ClearScreen(nullptr);
    DrawImage(0, 0, white_background, 1);
    FillBox(COUNTDOWN_BOX.x1, COUNTDOWN_BOX.y1, COUNTDOWN_BOX.x2, COUNTDOWN_BOX.y2,
            MakeColor(0x96, 0xC8, 0x96), 1);
    SetTextSize(t.size);
    // The "%s" keeps a percent sign in the text from being read as a format.
    DrawTextFormat(t.x, t.y, MakeColor(t.rgb >> 16, (t.rgb >> 8) & 0xFF, t.rgb & 0xFF), "%s", t.text);
    EXPECT_TRUE(ReadRegion(r) == frame) << "differs from the text drawn alone";
}

TEST_F(DisplayTest, TextsAppearAtTheirPlaceSizeAndColour)
{
    // White rather than the bare black surface, on which the black texts could not be seen.
    int white = LoadSolid("white", 640, 480, WHITE);
    ScopedTimeZone zone("EST5");
    // At 10:10 and 09:05 no hand points below the centre, so none crosses the readouts at y 130
    // and counts as foreign pixels.
    alarm_hour = 10;
    alarm_minutes = 10;
    const time_t now = Utc("2026-12-15 14:05:30"); // 09:05 local: 65 minutes to go
    const TextCase readouts[] = {
        {270, 303, 60, BLACK, "10:10"},
        {300, 130, 15, BLUE, "10:10"},
        {80, 130, 15, BLUE, "09:05"},
        {516, 104, 15, BLUE, "01:05"},
    };
    for (const TextCase &t : readouts) {
        image_wood1 = white;
        Draw(now);
        ExpectText(t, white);
    }
    for (int8_t no = 0; no < 3; no++) {
        image_wood1 = white;
        alarm_sound_no = no;
        Draw(now);
        ExpectText({275, 400, 30, BLACK, ALARM_SOUND_NAMES[no]}, white);
    }
}

TEST_F(DisplayTest, LargeAlarmTimeFillsItsCellsInsideTheCursorFrames)
{
    image_wood1 = LoadSolid("white", 640, 480, WHITE);
    alarm_hour = 7;
    alarm_minutes = 5;
    Draw(NOON);
    // Ink per 30-pixel cell from x 240 to 450: "07:05" fills the five cells
    // from 270 to 420 and nothing else.
    int cell_ink[7] = {};
    // The limits start reversed so that the first ink pixel replaces them. With no ink they would
    // pass some checks below, but the cell counts would fail.
    int ink_top = 480, ink_bottom = 0, hour_left = 640, hour_right = 0, minute_left = 640,
        minute_right = 0;
    for (int y = 290; y < 376; y++) {
        for (int x = 240; x < 450; x++) {
            if (Rgb(x, y) != BLACK)
                continue;
            cell_ink[(x - 240) / 30]++;
            ink_top = y < ink_top ? y : ink_top;
            ink_bottom = y > ink_bottom ? y : ink_bottom;
            if (x < 330) {
                hour_left = x < hour_left ? x : hour_left;
                hour_right = x > hour_right ? x : hour_right;
            } else if (x >= 360) {
                minute_left = x < minute_left ? x : minute_left;
                minute_right = x > minute_right ? x : minute_right;
            }
        }
    }
    EXPECT_EQ(cell_ink[0], 0);
    for (int cell = 1; cell <= 5; cell++)
        EXPECT_GT(cell_ink[cell], 0) << "cell from x " << 240 + 30 * cell;
    EXPECT_EQ(cell_ink[6], 0);
    EXPECT_GE(hour_left, 270);
    EXPECT_LT(hour_right, 343); // hour frame (260, 290)-(343, 376)
    EXPECT_GE(minute_left, 360);
    EXPECT_LT(minute_right, 420);
    EXPECT_GE(ink_top, 303);
    EXPECT_LT(ink_bottom, 363);
}

TEST_F(DisplayTest, CountdownShowsHoursModulo24)
{
    int white = LoadSolid("white", 640, 480, WHITE);
    struct Case {
        const char *tz, *utc;
        int8_t hour, minutes;
        const char *shown;
    };
    // The first case is 1,439 steps, shown as 23:59. The second is 1,470 steps, and the full day
    // drops out to leave 00:30.
    const Case cases[] = {
        {"UTC", "2026-12-15 10:00:00", 9, 59, "23:59"},
        {"Europe/Berlin", "2026-03-29 00:00:00", 2, 30, "00:30"}, // 24 h 30 min
    };
    for (const Case &c : cases) {
        if (!ZoneFollowed(c.tz))
            continue;
        ScopedTimeZone zone(c.tz);
        image_wood1 = white;
        alarm_hour = c.hour;
        alarm_minutes = c.minutes;
        Draw(Utc(c.utc));
        ExpectText({516, 104, 15, BLUE, c.shown}, white);
    }
}

TEST_F(DisplayTest, WithoutImagesOnlyReadoutsBoxAndHandsShow)
{
    std::filesystem::path cwd = std::filesystem::current_path();
    TempDir empty;
    // LoadImages("") looks for its files relative to the working directory, so an empty one leaves
    // the handles at -1. The old directory is restored before the ASSERT, which could leave the
    // test early.
    std::filesystem::current_path(empty.path);
    LoadImages("");
    std::filesystem::current_path(cwd);
    for (int *h : IMAGE_HANDLES)
        ASSERT_EQ(*h, -1);

    alarm_hour = 10;
    alarm_minutes = 10;
    cursor = CURSOR_SOUND_SELECT;
    Draw(Utc("2026-12-15 09:05:00"));

    const Rect readouts[] = {{80, 130, 118, 145}, {300, 130, 338, 145}, {516, 104, 554, 119}};
    int blue[3] = {}, hand[2] = {}, stray = 0;
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            uint32_t p = Rgb(x, y);
            int readout = -1;
            for (int i = 0; i < 3; i++)
                readout = readouts[i].Contains(x, y) ? i : readout;
            // Measured from pixel centres; 62 leaves a small margin around the 60 px minute hand.
            int dial = hypot(x + 0.5 - 103, y + 0.5 - 103) < 62   ? 0
                       : hypot(x + 0.5 - 323, y + 0.5 - 103) < 62 ? 1
                                                                  : -1;
            // The order of these branches matters. The countdown digits lie inside the box and the
            // other two readouts within the dials, so blue is sorted out first. A hand pixel is
            // anything not black with no green, which also accepts the blended edges of both
            // hands.
            if (readout >= 0 && p == BLUE)
                blue[readout]++;
            else if (COUNTDOWN_BOX.Contains(x, y))
                stray += p != LIGHT_GREEN;
            else if (dial >= 0 && p != BLACK && ((p >> 8) & 0xFF) == 0)
                hand[dial]++;
            else
                stray += p != BLACK;
        }
    }
    // The black texts do not show against the black surface, so they add nothing here.
    EXPECT_EQ(stray, 0);
    for (int i = 0; i < 3; i++)
        EXPECT_GT(blue[i], 0) << "readout " << i;
    EXPECT_GT(hand[0], 0);
    EXPECT_GT(hand[1], 0);
}

} // namespace
