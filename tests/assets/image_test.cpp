// The committed pictures: the formats and sizes the screen draws them at,
// loaded through the program's own catalogue and drawn by the platform at
// the places the clock uses, where their transparency and light areas must
// fit what the clock draws over them.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/assets.h"
#include "core/state.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

namespace {

unsigned Be16(const std::string &b, size_t at)
{
    return static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]);
}

unsigned Be32(const std::string &b, size_t at)
{
    return Be16(b, at) << 16 | Be16(b, at + 2);
}

struct Header {
    std::string format;
    unsigned width = 0, height = 0;
    bool alpha = false;
};

Header ReadHeader(const std::string &path)
{
    Header h;
    std::string b = ReadFile(path);
    if (b.size() > 33 && b.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
        h.format = "PNG";
        h.width = Be32(b, 16);
        h.height = Be32(b, 20);
        h.alpha = b[24] == 8 && b[25] == 6; // 8-bit RGBA
        return h;
    }
    if (b.size() > 4 && b.compare(0, 2, "\xFF\xD8") == 0) {
        h.format = "JPEG";
        for (size_t at = 2; at + 9 < b.size(); at += 2 + Be16(b, at + 2)) {
            unsigned char marker = b[at + 1];
            if (b[at] == '\xFF' && (marker == 0xC0 || marker == 0xC2)) {
                h.height = Be16(b, at + 5);
                h.width = Be16(b, at + 7);
                break;
            }
        }
    }
    return h;
}

struct Expected {
    const char *path;
    const char *format;
    unsigned width, height;
};

// Each picture at the size it is drawn at, so it is never scaled on screen.
const Expected FILES[] = {
    {"IMAGE/wood1.jpg", "JPEG", 640, 480},
    {"IMAGE/clock.png", "PNG", 160, 160},
    {"IMAGE/STOP_WATCH.png", "PNG", 160, 160},
    {"IMAGE/PLATE_NOW.png", "PNG", 160, 64},
    {"IMAGE/PLATE_ALARM.png", "PNG", 160, 64},
    {"IMAGE/PLATE_TIME_REMAINING.png", "PNG", 160, 64},
    {"IMAGE/ALARM_TIME_SETTING.png", "PNG", 234, 66},
    {"IMAGE/ALARM_SOUND_SETTING.png", "PNG", 234, 66},
    {"IMAGE/FRAME.png", "PNG", 168, 86},
    {"IMAGE/ALARM_ON.png", "PNG", 170, 160},
    {"IMAGE/ALARM_OFF.png", "PNG", 170, 160},
    {"icon/icon-256.png", "PNG", 256, 256},
    {"icon/icon-128.png", "PNG", 128, 128},
    {"icon/icon-64.png", "PNG", 64, 64},
    {"icon/icon-48.png", "PNG", 48, 48},
    {"icon/icon-32.png", "PNG", 32, 32},
};

TEST(AssetFiles, HaveTheirFormatAndSize)
{
    for (const Expected &e : FILES) {
        SCOPED_TRACE(e.path);
        Header h = ReadHeader(e.path);
        EXPECT_EQ(h.format, e.format);
        EXPECT_EQ(h.width, e.width);
        EXPECT_EQ(h.height, e.height);
        if (h.format == "PNG") {
            EXPECT_TRUE(h.alpha) << "not 8-bit RGBA";
        }
    }
}

// Screens of twice the density take the same pictures drawn at exactly
// twice the size, in the same format, from IMAGE_2X.
TEST(AssetFiles, TwinsAreTwiceTheSize)
{
    int twins = 0;
    for (const Expected &e : FILES) {
        std::string path = e.path;
        if (path.compare(0, 6, "IMAGE/") != 0)
            continue;
        std::string twin = "IMAGE_2X/" + path.substr(6);
        SCOPED_TRACE(twin);
        Header h = ReadHeader(twin);
        EXPECT_EQ(h.format, e.format);
        EXPECT_EQ(h.width, 2 * e.width);
        EXPECT_EQ(h.height, 2 * e.height);
        twins++;
    }
    EXPECT_EQ(twins, 11);
}

class DrawnAssets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(StartPlatform("VARNELLO ASSETS TEST"), 0);
        LoadImages("");
        LoadSounds("");
    }
    static void TearDownTestSuite() { PlatformEnd(); }

    void SetUp() override
    {
        ClearScreen(nullptr);
        clear = TestReadPixel(0, 0);
    }

    bool Drawn(int x, int y) { return TestReadPixel(x, y) != clear; }

    static double Luminance(uint32_t p)
    {
        return 0.299 * (p >> 16 & 0xFF) + 0.587 * (p >> 8 & 0xFF) + 0.114 * (p & 0xFF);
    }

    double DarkestIn(int x1, int y1, int x2, int y2)
    {
        double darkest = 255;
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++)
                darkest = std::min(darkest, Luminance(TestReadPixel(x, y)));
        return darkest;
    }

    uint32_t clear = 0;
};

TEST_F(DrawnAssets, EveryFileOfTheCatalogueLoads)
{
    const int images[] = {image_wood1, image_clock, image_stop_watch, image_plate_now,
                          image_plate_alarm, image_plate_time_remaining, image_alarm_time_setting,
                          image_alarm_sound_setting, image_frame, image_alarm_on, image_alarm_off};
    for (int handle : images)
        EXPECT_NE(handle, -1);
    const int sounds[] = {sound_cursor, sound_commit, sound_cancel,
                          sound_alarm[0], sound_alarm[1], sound_alarm[2]};
    for (int handle : sounds)
        EXPECT_NE(handle, -1);
}

// Pure black in the background would not be drawn (it is the transparent
// colour of an image without alpha); the black texts need a light ground.
TEST_F(DrawnAssets, BackgroundHasNoPureBlackAndLightGroundUnderTheBlackTexts)
{
    DrawImage(0, 0, image_wood1, 1);
    int black = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            black += (TestReadPixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_EQ(black, 0);
    EXPECT_GT(DarkestIn(270, 303, 420, 363), 190) << "large alarm time";
    EXPECT_GT(DarkestIn(275, 400, 410, 430), 190) << "sound label";
}

// The hands pivot at (103, 103): the round dial must be centred there, with
// a light face where the blue readout and the hands go.
TEST_F(DrawnAssets, DialIsCentredOnThePivotAndLightUnderTheReadout)
{
    DrawImageStretched(20, 20, 180, 180, image_clock, 1);
    const int inside[][2] = {{103 - 72, 103}, {103 + 72, 103}, {103, 103 - 72}, {103, 103 + 72}};
    for (const auto &p : inside)
        EXPECT_TRUE(Drawn(p[0], p[1])) << p[0] << "," << p[1];
    const int outside[][2] = {{103 - 80, 103}, {103, 103 - 80}, {21, 21}, {178, 178}, {178, 21}};
    for (const auto &p : outside)
        EXPECT_FALSE(Drawn(p[0], p[1])) << p[0] << "," << p[1];
    EXPECT_GT(DarkestIn(80, 131, 118, 145), 170) << "readout area";
}

// The light green box (499, 99)-(577, 125) is filled over the stop watch:
// all around it the watch must be there, not the desk.
TEST_F(DrawnAssets, StopWatchFramesTheCountdownBox)
{
    DrawImageStretched(460, 20, 620, 180, image_stop_watch, 1);
    for (int x = 495; x < 581; x++) {
        EXPECT_TRUE(Drawn(x, 96)) << x;
        EXPECT_TRUE(Drawn(x, 128)) << x;
    }
    for (int y = 96; y < 128; y++) {
        EXPECT_TRUE(Drawn(496, y)) << y;
        EXPECT_TRUE(Drawn(580, y)) << y;
    }
    EXPECT_FALSE(Drawn(461, 21));
    EXPECT_FALSE(Drawn(619, 179));
}

// The cursor frame is stretched to three widths; each must show a border on
// all four sides and leave the inside see-through.
TEST_F(DrawnAssets, CursorFrameIsABorderAtEveryWidth)
{
    const int rects[][4] = {{10, 290, 264, 376}, {260, 290, 343, 376}, {260, 370, 436, 456}};
    for (const auto &r : rects) {
        SCOPED_TRACE(testing::Message() << r[0] << "," << r[1] << "-" << r[2] << "," << r[3]);
        ClearScreen(nullptr);
        DrawImageStretched(r[0], r[1], r[2], r[3], image_frame, 1);
        int cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
        EXPECT_FALSE(Drawn(cx, cy));
        // At most the fading edge of the glow a little way in.
        EXPECT_LT(Luminance(TestReadPixel(r[0] + 12, cy)), 20);
        EXPECT_LT(Luminance(TestReadPixel(cx, r[1] + 12)), 20);
        bool left = false, right = false, top = false, bottom = false;
        for (int d = 0; d < 6; d++) {
            left |= Luminance(TestReadPixel(r[0] + d, cy)) > 100;
            right |= Luminance(TestReadPixel(r[2] - 1 - d, cy)) > 100;
            top |= Luminance(TestReadPixel(cx, r[1] + d)) > 100;
            bottom |= Luminance(TestReadPixel(cx, r[3] - 1 - d)) > 100;
        }
        EXPECT_TRUE(left && right && top && bottom);
    }
}

// Plates, items and the bell pictures stand on the desk with see-through
// corners, not on a box of their own.
TEST_F(DrawnAssets, SmallPicturesHaveTransparentCorners)
{
    struct Placed {
        int *handle;
        int x1, y1, x2, y2;
    };
    const Placed placed[] = {
        {&image_plate_now, 20, 200, 180, 264},
        {&image_plate_alarm, 240, 200, 400, 264},
        {&image_plate_time_remaining, 460, 200, 620, 264},
        {&image_alarm_time_setting, 20, 300, 254, 366},
        {&image_alarm_sound_setting, 20, 380, 254, 446},
        {&image_alarm_on, 450, 300, 620, 460},
        {&image_alarm_off, 450, 300, 620, 460},
    };
    for (const Placed &p : placed) {
        SCOPED_TRACE(testing::Message() << p.x1 << "," << p.y1);
        ClearScreen(nullptr);
        DrawImageStretched(p.x1, p.y1, p.x2, p.y2, *p.handle, 1);
        EXPECT_TRUE(Drawn((p.x1 + p.x2) / 2, (p.y1 + p.y2) / 2));
        EXPECT_FALSE(Drawn(p.x1, p.y1));
        EXPECT_FALSE(Drawn(p.x2 - 1, p.y1));
        EXPECT_FALSE(Drawn(p.x1, p.y2 - 1));
        EXPECT_FALSE(Drawn(p.x2 - 1, p.y2 - 1));
    }
}

// At start-up each file that does not load is named once with the reason;
// with every file in place nothing is said.
TEST_F(DrawnAssets, EachFileThatDoesNotLoadIsNamedOnce)
{
    EXPECT_EQ(CaptureStderr([] {
                  LoadImages("");
                  LoadSounds("");
              }),
              "");

    // The committed files, but for a missing picture and a garbled alarm sound.
    TempDir dir;
    std::filesystem::path root = std::filesystem::current_path();
    for (const char *folder : {"IMAGE", "SOUND"}) {
        std::filesystem::create_directory(dir.File(folder));
        for (const auto &entry : std::filesystem::directory_iterator(root / folder))
            std::filesystem::copy_file(entry.path(), dir.File(folder) + "/" + entry.path().filename().string());
    }
    std::filesystem::remove(dir.File("IMAGE/FRAME.png"));
    std::filesystem::remove(dir.File("SOUND/calling.mp3"));
    WriteFile(dir.File("SOUND/calling.mp3"), std::string(4000, 'x'));
    std::filesystem::current_path(dir.path);
    std::string said = CaptureStderr([] {
        LoadImages("");
        LoadSounds("");
    });
    std::filesystem::current_path(root);

    // Each path as the system writes it.
#ifdef _WIN32
    const std::string missing = "varnello: cannot load IMAGE\\FRAME.png: No such file or directory\n";
    const std::string garbled = "varnello: cannot load SOUND\\calling.mp3: ";
#else
    const std::string missing = "varnello: cannot load IMAGE/FRAME.png: No such file or directory\n";
    const std::string garbled = "varnello: cannot load SOUND/calling.mp3: ";
#endif
    EXPECT_EQ(said.substr(0, missing.size()), missing);
    std::string rest = said.substr(std::min(said.size(), missing.size()));
    EXPECT_EQ(rest.substr(0, garbled.size()), garbled);
    EXPECT_GT(rest.size(), garbled.size() + 1) << "no reason";
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << said;
    EXPECT_EQ(image_frame, -1);
    EXPECT_EQ(sound_alarm[0], -1);
    EXPECT_NE(image_clock, -1);
    EXPECT_NE(sound_alarm[1], -1);

    LoadImages("");
    LoadSounds("");
}

} // namespace
