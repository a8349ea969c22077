// What the tests share: temporary folders, files, tone and picture writers,
// colours, the platform started for a test program, and time zones.
#ifndef TESTS_SUPPORT_SUPPORT_H
#define TESTS_SUPPORT_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

// A fresh folder, removed with everything in it at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string File(const std::string &name) const { return path + "/" + name; }
};

// The file's bytes, or "(missing)" when it cannot be opened.
std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);

// A 16-bit mono 44.1 kHz square tone of `ms` milliseconds.
void WriteToneWav(const std::string &path, int ms, int hz);
// Pixels row after row: RGBA when `alpha`, else RGB.
void WritePng(const std::string &path, int width, int height, const std::vector<unsigned char> &pixels,
              bool alpha);
// A picture of one colour, 0xRRGGBB, without alpha.
void WriteSolidPng(const std::string &path, int width, int height, uint32_t rgb);
// Progressive: in several scans, which a decoder keeps whole in memory.
void WriteJpeg(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb,
               bool progressive = false);
// Rewrites the picture size that a PNG (its IHDR, CRC included) or a JPEG
// (its frame header) declares, leaving the picture data as it was.
void SetDeclaredSize(const std::string &path, unsigned width, unsigned height);

// How far this process's resident memory rose at its peak since the object
// was made: the kernel's peak starts again from the present size.
class PeakMemory {
public:
    PeakMemory();
    double GrowthMb() const;

private:
    long start_kb_;
};

// Colours as 0xRRGGBB.
const uint32_t BLACK = 0x000000, WHITE = 0xFFFFFF, RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF;
// A pixel of the finished drawing, and how many pixels of a rectangle
// (far corner excluded) have one colour.
uint32_t Rgb(int x, int y);
int CountColor(int x1, int y1, int x2, int y2, uint32_t rgb);

// Records the clock's own window settings under `title` and starts the
// platform: 0, or -1. Each test program takes a title of its own, so that
// programs running side by side do not count as a second copy.
int StartPlatform(const char *title);

// The platform started for a whole gtest suite, under the title that the
// test program gives in PLATFORM_TITLE.
extern const char *const PLATFORM_TITLE;
class PlatformSuite : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartPlatform(PLATFORM_TITLE), 0); }
    static void TearDownTestSuite() { EXPECT_EQ(PlatformEnd(), 0); }
};

// What the call writes to standard output, or to standard error, read as
// text.
template <typename Call> std::string CaptureStdout(Call call)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

template <typename Call> std::string CaptureStderr(Call call)
{
    fflush(stderr);
    testing::internal::CaptureStderr();
    call();
    fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

// Sets or, with null, removes an environment variable.
void SetEnv(const char *name, const char *value);

// Sets the zone of the C library's local time; the old one comes back when
// the object goes.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *tz);
    ~ScopedTimeZone();

private:
    bool had_old_;
    std::string old_;
};

// Whether this system's C library follows the zone: a region's name with its
// daylight-saving rules ("Europe/Berlin") is a POSIX library's; "UTC" and
// fixed offsets such as "JST-9" are every system's.
bool ZoneFollowed(const char *tz);

// Seconds since the epoch of "YYYY-MM-DD HH:MM:SS" read as UTC.
time_t Utc(const char *text);

#endif
