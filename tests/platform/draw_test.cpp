// The drawing surface as the clock uses it: boxes, images with their
// transparency, stretched pictures, text cells, lines, and the lazy redraw.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <SDL.h>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

// Headless, every copy of this program would guard one name: a title of
// each process's own lets the plain build's copy and the sanitizers' run at
// once.
static const std::string process_title = "VARNELLO PLATFORM TEST " + std::to_string(getpid());
extern const char *const PLATFORM_TITLE = process_title.c_str();

namespace {

class Draw : public PlatformSuite {
protected:
    static void Background(uint32_t rgb)
    {
        ClearScreen(nullptr);
        FillBox(0, 0, 640, 480, 0xFF000000u | rgb, 1);
    }
    TempDir dir;
};

TEST_F(Draw, FillBoxTakesCornersInEitherOrder)
{
    const int corners[][4] = {{10, 20, 30, 25}, {30, 25, 10, 20}, {30, 20, 10, 25}, {10, 25, 30, 20}};
    for (const auto &c : corners) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << " " << c[2] << "," << c[3]);
        Background(BLACK);
        EXPECT_EQ(FillBox(c[0], c[1], c[2], c[3], MakeColor(255, 0, 0), 1), 0);
        EXPECT_EQ(CountColor(0, 0, 40, 40, RED), 20 * 5);
        EXPECT_EQ(Rgb(10, 20), RED);
        EXPECT_EQ(Rgb(29, 24), RED);
        EXPECT_EQ(Rgb(30, 24), BLACK);
        EXPECT_EQ(Rgb(29, 25), BLACK);
    }
}

TEST_F(Draw, FillBoxOutlineAndEmptyBoxes)
{
    Background(BLACK);
    FillBox(30, 25, 10, 20, MakeColor(255, 0, 0), 0);
    EXPECT_EQ(CountColor(0, 0, 40, 40, RED), 2 * 20 + 2 * 3);
    EXPECT_EQ(Rgb(10, 22), RED);
    EXPECT_EQ(Rgb(29, 22), RED);
    EXPECT_EQ(Rgb(15, 22), BLACK);

    Background(BLACK);
    FillBox(10, 10, 10, 50, MakeColor(255, 0, 0), 1);
    FillBox(10, 10, 50, 10, MakeColor(255, 0, 0), 0);
    EXPECT_EQ(CountColor(0, 0, 60, 60, RED), 0);
}

TEST_F(Draw, MakeColorIsOpaqueRgb)
{
    EXPECT_EQ(MakeColor(150, 200, 150), 0xFF96C896u);
    EXPECT_EQ(MakeColor(0, 0, 0), 0xFF000000u);
    Background(BLACK);
    FillBox(0, 0, 1, 1, MakeColor(150, 200, 150), 1);
    EXPECT_EQ(TestReadPixel(0, 0), 0xFF96C896u);
}

TEST_F(Draw, PngAlphaIsBlendedAndOpaqueBlackStays)
{
    std::string path = dir.File("alpha.png");
    WritePng(path, 4, 1, {255, 0, 0, 255, /**/ 255, 0, 0, 128, /**/ 0, 0, 0, 0, /**/ 0, 0, 0, 255}, true);
    int image = LoadImageFile(path.c_str(), 0);
    ASSERT_NE(image, -1);
    Background(BLUE);
    EXPECT_EQ(DrawImage(100, 100, image, 1), 0);
    EXPECT_EQ(Rgb(100, 100), RED);
    uint32_t half = Rgb(101, 100);
    EXPECT_NEAR(int(half >> 16), 128, 1);
    EXPECT_EQ(int(half >> 8 & 0xFF), 0);
    EXPECT_NEAR(int(half & 0xFF), 127, 1);
    EXPECT_EQ(Rgb(102, 100), BLUE);
    EXPECT_EQ(Rgb(103, 100), BLACK);
    EXPECT_EQ(Rgb(104, 100), BLUE);
}

TEST_F(Draw, BlackIsTransparentInPicturesWithoutAlpha)
{
    // 16 x 8: a black 8 x 8 block, then a grey one. Whole blocks of one
    // colour survive JPEG exactly.
    std::vector<unsigned char> rgb(16 * 8 * 3, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 8; x < 16; x++)
            memset(&rgb[(y * 16 + x) * 3], 128, 3);
    // The format is told by the content, not the name.
    std::string jpeg = dir.File("blocks.png");
    WriteJpeg(jpeg, 16, 8, rgb);
    std::string png = dir.File("blocks.jpg");
    rgb[(0 * 16 + 1) * 3] = 1; // near black is not the transparent colour
    WritePng(png, 16, 8, rgb, false);

    for (const std::string &path : {jpeg, png}) {
        SCOPED_TRACE(path);
        int image = LoadImageFile(path.c_str(), 0);
        ASSERT_NE(image, -1);
        Background(BLUE);
        DrawImage(200, 100, image, 1);
        EXPECT_EQ(CountColor(200, 100, 208, 108, BLUE), path == png ? 63 : 64);
        for (int y = 100; y < 108; y++)
            for (int x = 208; x < 216; x++)
                ASSERT_NEAR(int(Rgb(x, y) >> 8 & 0xFF), 128, 2) << x << "," << y;
        EXPECT_EQ(Rgb(216, 100), BLUE);
    }
    int image = LoadImageFile(png.c_str(), 0);
    Background(BLUE);
    DrawImage(200, 100, image, 1);
    EXPECT_EQ(Rgb(201, 100), 0x010000u);
}

TEST_F(Draw, StretchedImageCoversExactlyItsRectangle)
{
    std::string path = dir.File("green.png");
    std::vector<unsigned char> green;
    for (int i = 0; i < 16; i++)
        green.insert(green.end(), {0, 255, 0, 255});
    WritePng(path, 4, 4, green, true);
    int image = LoadImageFile(path.c_str(), 0);
    ASSERT_NE(image, -1);

    const int rects[][4] = {{10, 20, 17, 33}, {17, 33, 10, 20}, {10, 20, 170, 180}, {10, 20, 11, 21}};
    for (const auto &r : rects) {
        SCOPED_TRACE(testing::Message() << r[0] << "," << r[1] << " " << r[2] << "," << r[3]);
        Background(BLUE);
        EXPECT_EQ(DrawImageStretched(r[0], r[1], r[2], r[3], image, 1), 0);
        int width = abs(r[2] - r[0]), height = abs(r[3] - r[1]);
        EXPECT_EQ(CountColor(0, 0, 200, 200, GREEN), width * height);
        EXPECT_EQ(CountColor(0, 0, 200, 200, BLUE), 200 * 200 - width * height);
    }

    Background(BLUE);
    EXPECT_EQ(DrawImageStretched(10, 20, 10, 40, image, 1), -1);
    EXPECT_EQ(DrawImageStretched(10, 20, 40, 20, image, 1), -1);
    EXPECT_EQ(CountColor(0, 0, 60, 60, BLUE), 60 * 60);
}

TEST_F(Draw, StretchedImageKeepsItsOrientation)
{
    std::string path = dir.File("quadrants.png");
    WritePng(path, 2, 2, {255, 0, 0, 255, /**/ 0, 255, 0, 255, /**/ 0, 0, 255, 255, /**/ 255, 255, 255, 255}, true);
    int image = LoadImageFile(path.c_str(), 0);
    ASSERT_NE(image, -1);
    Background(BLACK);
    DrawImageStretched(100, 100, 110, 120, image, 1);
    EXPECT_EQ(Rgb(100, 100), RED);
    EXPECT_EQ(Rgb(109, 100), GREEN);
    EXPECT_EQ(Rgb(100, 119), BLUE);
    EXPECT_EQ(Rgb(109, 119), WHITE);
    // Reversed corners mirror the picture in the same rectangle.
    Background(BLACK);
    DrawImageStretched(110, 120, 100, 100, image, 1);
    EXPECT_EQ(Rgb(100, 100), WHITE);
    EXPECT_EQ(Rgb(109, 119), RED);
}

TEST_F(Draw, BrokenAndMissingImagesGiveNoHandleAndAReason)
{
    const std::string png_signature = "\x89PNG\r\n\x1A\n";
    // Noise, so that half the file ends inside the picture data.
    std::vector<unsigned char> noise(64 * 64 * 3);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<unsigned char>(i * 7919 % 251);
    WriteJpeg(dir.File("good.jpg"), 64, 64, noise);
    std::string good_jpeg = ReadFile(dir.File("good.jpg"));
    WritePng(dir.File("good.png"), 16, 16, std::vector<unsigned char>(16 * 16 * 3, 90), false);
    std::string good_png = ReadFile(dir.File("good.png"));
    ASSERT_NE(LoadImageFile(dir.File("good.jpg").c_str(), 0), -1);
    ASSERT_NE(LoadImageFile(dir.File("good.png").c_str(), 0), -1);

    // Each refusal says why, for the line that names the file at start-up;
    // a broken file in the decoder's own words after the format's name.
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } broken[] = {
        {"empty.png", "", "neither a PNG nor a JPEG picture"},
        {"text.png", "hello", "neither a PNG nor a JPEG picture"},
        {"signature-only.png", png_signature, "broken PNG: "},
        {"half.png", good_png.substr(0, good_png.size() / 2), "broken PNG: "},
        {"half.jpg", good_jpeg.substr(0, good_jpeg.size() / 2), "broken JPEG: "},
        {"jpeg-marker-only.jpg", "\xFF\xD8\xFF\xD9", "broken JPEG: "},
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.name);
        WriteFile(dir.File(b.name), b.bytes);
        EXPECT_EQ(LoadImageFile(dir.File(b.name).c_str(), 0), -1);
        std::string reason = LoadError();
        EXPECT_EQ(reason.substr(0, strlen(b.reason)), b.reason);
        EXPECT_GT(reason.size(), strlen("broken JPEG: "));
    }
    EXPECT_EQ(LoadImageFile(dir.File("missing.png").c_str(), 0), -1);
    EXPECT_STREQ(LoadError(), "No such file or directory");
    EXPECT_EQ(LoadImageFile(dir.path.c_str(), 0), -1);
    EXPECT_STREQ(LoadError(), "not a regular file");
}

// Each size puts a character on a cell of exactly half the size, the
// baseline at the face's ascent below y, and only the text colour or the
// untouched background in any pixel.
TEST_F(Draw, TextSitsOnHalfSizeCells)
{
    // Hinted IPAGothic; its capitals stand `lift` pixels above the baseline.
    const struct {
        int size_set, size, ascent, descent, lift;
    } sizes[] = {{15, 15, 14, 2, 1}, {30, 30, 27, 4, 2}, {60, 60, 53, 8, 3}, {-1, 16, 15, 2, 1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(testing::Message() << "size " << s.size_set);
        EXPECT_EQ(SetTextSize(s.size_set), 0);
        Background(WHITE);
        const int x = 100, y = 100;
        // Characters 0 and 2 land exactly one size apart.
        DrawTextFormat(x, y, MakeColor(255, 0, 0), "%s", "0 0");
        int ink = 0;
        for (int dy = -2; dy < s.size + 2; dy++)
            for (int dx = -2; dx < s.size - 2; dx++) {
                uint32_t first = Rgb(x + dx, y + dy), third = Rgb(x + s.size + dx, y + dy);
                ASSERT_TRUE(first == RED || first == WHITE) << dx << "," << dy;
                ASSERT_EQ(first, third) << dx << "," << dy;
                ink += first == RED;
            }
        EXPECT_GT(ink, s.size);

        Background(WHITE);
        DrawTextFormat(x, y, MakeColor(255, 0, 0), "E");
        int bottom = -1;
        for (int row = y; row < y + s.size + 4; row++)
            if (CountColor(x, row, x + s.size, row + 1, RED))
                bottom = row;
        EXPECT_EQ(bottom, y + s.ascent - s.lift - 1);
        // Digits, capitals and descenders stay inside the line.
        Background(WHITE);
        DrawTextFormat(x, y, MakeColor(255, 0, 0), "0Egj");
        EXPECT_EQ(CountColor(x - 5, y - 10, x + 3 * s.size, y, RED), 0);
        int line_end = y + s.ascent + s.descent;
        EXPECT_EQ(CountColor(x - 5, line_end, x + 3 * s.size, line_end + 10, RED), 0);
        EXPECT_GT(CountColor(x, y, x + 2 * s.size, y + s.size, RED), 0);
    }
}

TEST_F(Draw, AlarmTimeSpansItsFieldsAtSixty)
{
    SetTextSize(60);
    Background(WHITE);
    DrawTextFormat(270, 303, MakeColor(0, 0, 0), "%02d:%02d", 7, 5);
    EXPECT_EQ(CountColor(200, 290, 270, 380, BLACK), 0);
    EXPECT_EQ(CountColor(420, 290, 500, 380, BLACK), 0);
    EXPECT_EQ(CountColor(260, 290, 500, 303, BLACK), 0);
    EXPECT_EQ(CountColor(260, 363, 500, 380, BLACK), 0);
    // Every character keeps to its own 30-pixel cell.
    int previous_right = 0;
    for (int cell = 0; cell < 5; cell++) {
        int left = 270 + cell * 30;
        EXPECT_GT(CountColor(left, 303, left + 30, 363, BLACK), 0) << cell;
        int right = 0;
        for (int x = left; x < left + 30; x++)
            if (CountColor(x, 303, x + 1, 363, BLACK))
                right = x;
        EXPECT_GT(right, previous_right);
        previous_right = right;
    }
    EXPECT_GT(CountColor(330, 303, 360, 363, BLACK), 0);
}

// A formatted text keeps its first 2047 characters. Drawn from far to the
// left, character 2046 lands at x 100 and character 2047 in the next cell.
TEST_F(Draw, LongTextIsCutAtTheLimit)
{
    SetTextSize(30);
    const int x = 100 - 2046 * 15;
    for (int length : {2047, 2048, 5000}) {
        SCOPED_TRACE(length);
        Background(WHITE);
        std::string text(length, 'H');
        EXPECT_EQ(DrawTextFormat(x, 100, MakeColor(0, 0, 0), "%s", text.c_str()), 0);
        EXPECT_GT(CountColor(100, 100, 115, 130, BLACK), 0) << "character 2046 is missing";
        EXPECT_EQ(CountColor(115, 90, 640, 140, BLACK), 0) << "characters after 2046 were drawn";
    }
}

TEST_F(Draw, SmoothLineHasSquareEndsAtItsPoints)
{
    Background(BLACK);
    EXPECT_EQ(DrawSmoothLine(100.0f, 50.0f, 200.0f, 50.0f, MakeColor(255, 0, 0), 4.0f), 0);
    for (int y = 48; y < 52; y++) {
        EXPECT_EQ(Rgb(99, y), BLACK) << y;
        EXPECT_EQ(Rgb(100, y), RED) << y;
        EXPECT_EQ(Rgb(199, y), RED) << y;
        EXPECT_EQ(Rgb(200, y), BLACK) << y;
    }
    EXPECT_EQ(Rgb(150, 47), BLACK);
    EXPECT_EQ(Rgb(150, 52), BLACK);

    // A hand from the dial's centre does not reach behind it.
    Background(BLACK);
    DrawSmoothLine(300.0f, 103.0f, 300.0f, 43.0f, MakeColor(255, 0, 0), 3.0f);
    EXPECT_EQ(Rgb(300, 103), BLACK);
    EXPECT_EQ(Rgb(300, 102), RED);
    EXPECT_EQ(Rgb(300, 43), RED);
    EXPECT_EQ(Rgb(300, 42), BLACK);
}

TEST_F(Draw, SmoothLineIsAntiAliasedAndBlendedOver)
{
    Background(BLUE);
    DrawSmoothLine(103.0f, 103.0f, 130.0f, 91.0f, MakeColor(255, 0, 0), 5.0f);
    int mixed = 0, red = 0;
    for (int y = 80; y < 110; y++)
        for (int x = 95; x < 140; x++) {
            uint32_t p = Rgb(x, y);
            red += p == RED;
            mixed += (p >> 16) > 0 && (p >> 16) < 255 && (p & 0xFF) > 0;
        }
    EXPECT_GT(red, 27 * 3);
    EXPECT_GT(mixed, 27);

    const float segments[][4] = {{10, 10, 11, 11}, {10, 10, 11.9f, 10}, {10, 10, 10, 10}};
    Background(BLACK);
    for (const auto &s : segments)
        DrawSmoothLine(s[0], s[1], s[2], s[3], MakeColor(255, 0, 0), 3.0f);
    EXPECT_EQ(CountColor(0, 0, 30, 30, BLACK), 30 * 30);
    DrawSmoothLine(10, 10, 12, 10, MakeColor(255, 0, 0), 3.0f);
    EXPECT_GT(CountColor(0, 0, 30, 30, RED), 0);
}

// The list equal to the one on the surface is not drawn again; any change,
// be it only in a text, is.
TEST_F(Draw, SurfaceFollowsEveryChangeOfTheList)
{
    Background(RED);
    EXPECT_EQ(Rgb(5, 5), RED);
    Background(RED);
    EXPECT_EQ(Rgb(5, 5), RED);
    Background(GREEN);
    EXPECT_EQ(Rgb(5, 5), GREEN);
    ClearScreen(nullptr);
    EXPECT_EQ(Rgb(5, 5), BLACK);
    const int part[4] = {0, 0, 10, 10};
    EXPECT_EQ(ClearScreen(part), -1);

    SetTextSize(30);
    auto text_ink = [](int digit) {
        Background(WHITE);
        DrawTextFormat(10, 10, MakeColor(0, 0, 0), "%d", digit);
        std::string ink;
        for (int y = 10; y < 40; y++)
            for (int x = 10; x < 25; x++)
                ink += Rgb(x, y) == BLACK ? '#' : '.';
        return ink;
    };
    std::string one = text_ink(1);
    EXPECT_NE(text_ink(7), one);
    EXPECT_EQ(text_ink(1), one);
}

// On a dense screen every place, width and text size is multiplied by the
// scale; the same calls draw the same picture, twice as large at 2.
class DrawAtTwice : public Draw {
protected:
    void TearDown() override { ASSERT_EQ(TestSetScale(1), 0); }

    static void Scene()
    {
        Background(BLUE);
        FillBox(10, 12, 30, 17, MakeColor(255, 0, 0), 1);
        FillBox(40, 10, 60, 30, MakeColor(0, 255, 0), 0);
        FillBox(35, 5, 36, 40, MakeColor(255, 255, 255), 1);
    }
};

TEST_F(DrawAtTwice, BoxesCoverTheSameBlocksOfPixels)
{
    Scene();
    std::vector<uint32_t> once;
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 70; x++)
            once.push_back(Rgb(x, y));
    ASSERT_EQ(TestSetScale(2), 0);
    Scene();
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 140; x++)
            ASSERT_EQ(Rgb(x, y), once[y / 2 * 70 + x / 2]) << x << "," << y;
    EXPECT_EQ(Rgb(1279, 959), BLUE);
}

// The text of a size s at 2 is drawn at 2s on cells of s, still one-bit.
TEST_F(DrawAtTwice, TextDoublesItsSizeAndCells)
{
    ASSERT_EQ(TestSetScale(2), 0);
    SetTextSize(30);
    Background(WHITE);
    DrawTextFormat(100, 100, MakeColor(255, 0, 0), "0 0");
    int ink = 0;
    for (int dy = -4; dy < 64; dy++)
        for (int dx = -4; dx < 56; dx++) {
            uint32_t first = Rgb(200 + dx, 200 + dy), third = Rgb(200 + 60 + dx, 200 + dy);
            ASSERT_TRUE(first == RED || first == WHITE) << dx << "," << dy;
            ASSERT_EQ(first, third) << dx << "," << dy;
            ink += first == RED;
        }
    EXPECT_GT(ink, 60);
    EXPECT_EQ(CountColor(150, 150, 400, 200, RED), 0);
    EXPECT_EQ(CountColor(150, 268, 400, 300, RED), 0);
}

// A line keeps its ends at twice its points and is twice as wide: its ink
// across it adds up to twice the pixels.
TEST_F(DrawAtTwice, LinesAreTwiceAsWide)
{
    auto ink_across = [](int x, int y1, int y2) {
        double sum = 0;
        for (int y = y1; y < y2; y++)
            sum += (Rgb(x, y) >> 16 & 0xFF) / 255.0;
        return sum;
    };
    Background(BLACK);
    DrawSmoothLine(100.0f, 50.5f, 200.0f, 50.5f, MakeColor(255, 0, 0), 3.0f);
    EXPECT_NEAR(ink_across(150, 40, 60), 3.0, 0.05);
    ASSERT_EQ(TestSetScale(2), 0);
    Background(BLACK);
    DrawSmoothLine(100.0f, 50.5f, 200.0f, 50.5f, MakeColor(255, 0, 0), 3.0f);
    EXPECT_NEAR(ink_across(300, 80, 120), 6.0, 0.05);
    EXPECT_EQ(Rgb(199, 101), BLACK);
    EXPECT_EQ(Rgb(200, 101), RED);
    EXPECT_EQ(Rgb(399, 101), RED);
    EXPECT_EQ(Rgb(400, 101), BLACK);
}

// A picture's twin in the folder beside its own, named FOLDER_2X, is drawn
// at 2 where it is exactly twice the size; without one the picture itself
// is scaled up; a twin of another size is named and passed over.
TEST_F(DrawAtTwice, PicturesComeFromTheirTwinsAtTwiceTheSize)
{
    std::string folder = dir.File("PICTURES"), twins = dir.File("PICTURES_2X");
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(twins);
    WriteSolidPng(folder + "/twin.png", 4, 4, 0xFF0000);
    WriteSolidPng(twins + "/twin.png", 8, 8, 0x00FF00);
    WriteSolidPng(folder + "/alone.png", 4, 4, 0xFF0000);
    WriteSolidPng(folder + "/odd.png", 4, 4, 0xFF0000);
    WriteSolidPng(twins + "/odd.png", 6, 6, 0x00FF00);
    // The program's own form of a path, with a backslash before the name.
    std::string twin_path = folder + "\\twin.png";
    int twin = LoadImageFile(twin_path.c_str(), 0);
    int alone = LoadImageFile((folder + "/alone.png").c_str(), 0);
    int odd = LoadImageFile((folder + "/odd.png").c_str(), 0);
    ASSERT_NE(twin, -1);
    ASSERT_NE(alone, -1);
    ASSERT_NE(odd, -1);

    Background(BLUE);
    DrawImage(10, 10, twin, 1);
    EXPECT_EQ(CountColor(0, 0, 40, 40, RED), 16) << "at 1 the picture itself";

    std::string said = CaptureStderr([] { ASSERT_EQ(TestSetScale(2), 0); });
    EXPECT_EQ(said, "varnello: cannot load " + twins + "/odd.png: not twice the size of its picture\n");
    Background(BLUE);
    DrawImage(10, 10, twin, 1);
    DrawImageStretched(30, 10, 38, 18, twin, 1);
    DrawImage(50, 10, alone, 1);
    DrawImage(70, 10, odd, 1);
    EXPECT_EQ(CountColor(20, 20, 28, 28, GREEN), 64);
    EXPECT_EQ(CountColor(60, 20, 76, 36, GREEN), 256) << "the twin stretched";
    EXPECT_EQ(CountColor(100, 20, 108, 28, RED), 64) << "the picture scaled up";
    EXPECT_EQ(CountColor(140, 20, 148, 28, RED), 64) << "the odd twin passed over";
    EXPECT_EQ(CountColor(0, 0, 200, 60, GREEN) + CountColor(0, 0, 200, 60, RED), 64 + 256 + 64 + 64);

    // A picture loaded at 2 finds its twin at once, and shows itself at 1.
    int late = LoadImageFile(twin_path.c_str(), 0);
    Background(BLUE);
    DrawImage(10, 10, late, 1);
    EXPECT_EQ(CountColor(20, 20, 28, 28, GREEN), 64);
    ASSERT_EQ(TestSetScale(1), 0);
    Background(BLUE);
    DrawImage(10, 10, late, 1);
    EXPECT_EQ(CountColor(0, 0, 40, 40, RED), 16) << "back at 1 the picture itself";
}

// Where the window's surface has cairo's format (on SDL's dummy driver, as
// on X11 and Windows), the frame is drawn straight into it. SDL makes the
// surface anew whenever the window's size changes, maybe over the old one's
// memory: the next frame goes whole into the new one, though the drawing is
// the same, and nothing into the old.
class DrawIntoTheWindow : public DrawAtTwice {
protected:
    void SetUp() override
    {
        for (Uint32 id = 1; !window && id < 16; id++)
            window = SDL_GetWindowFromID(id);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        SDL_SetWindowSize(window, 640, 480);
        DrawAtTwice::TearDown();
    }
    // As the window holds it, not shown yet.
    uint32_t WindowRgb(int x, int y)
    {
        SDL_Surface *surface = SDL_GetWindowSurface(window);
        const char *row = static_cast<const char *>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
        return reinterpret_cast<const uint32_t *>(row)[x] & 0xFFFFFF;
    }
    SDL_Window *window = nullptr;
};

TEST_F(DrawIntoTheWindow, ANewSurfaceGetsTheWholeFrame)
{
    Scene();
    ASSERT_EQ(Rgb(20, 14), RED);
    for (int scale : {1, 1, 1, 1, 2, 2, 1}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(TestSetScale(scale), 0);
        // A step aside, as a window manager may take, and back to the
        // scale's size: SDL lets the old surface go as it makes the new.
        SDL_SetWindowSize(window, 640 * scale + 1, 480 * scale);
        SDL_SetWindowSize(window, 640 * scale, 480 * scale);
        ASSERT_NE(SDL_GetWindowSurface(window), nullptr);
        Scene();
        const struct {
            int x, y;
            uint32_t rgb;
        } points[] = {{20, 14, RED}, {5, 5, BLUE}, {35, 30, WHITE}, {639, 479, BLUE}};
        for (const auto &p : points) {
            int x = p.x * scale, y = p.y * scale;
            EXPECT_EQ(Rgb(x, y), p.rgb) << x << "," << y;
            EXPECT_EQ(WindowRgb(x, y), p.rgb) << x << "," << y;
        }
    }
}

TEST(Handles, InvalidHandlesDoNothing)
{
    ASSERT_EQ(StartPlatform(PLATFORM_TITLE), 0);
    ClearScreen(nullptr);
    FillBox(0, 0, 640, 480, MakeColor(0, 0, 255), 1);
    for (int handle : {-1, -7, 9999}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(DrawImage(0, 0, handle, 1), -1);
        EXPECT_EQ(DrawImageStretched(0, 0, 100, 100, handle, 1), -1);
        EXPECT_EQ(StartSound(handle, PLAY_ONCE, 1), -1);
        EXPECT_EQ(StartSound(handle, PLAY_LOOP, 1), -1);
        EXPECT_EQ(HaltSound(handle), -1);
        EXPECT_EQ(TestSoundPlaying(handle), 0);
        EXPECT_EQ(TestSoundLooping(handle), 0);
    }
    EXPECT_EQ(Rgb(0, 0), BLUE);
    EXPECT_EQ(Rgb(99, 99), BLUE);
    EXPECT_EQ(PlatformEnd(), 0);
}

} // namespace
