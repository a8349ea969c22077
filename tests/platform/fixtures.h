// Small files and helpers that the platform tests make for themselves.
#ifndef TESTS_PLATFORM_FIXTURES_H
#define TESTS_PLATFORM_FIXTURES_H

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

// A temporary directory, removed with everything in it at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string File(const char *name) const { return path + "/" + name; }
};

void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> ReadBytes(const std::string &path);
// Pixels row after row: RGBA when `alpha`, else RGB.
void WritePng(const std::string &path, int width, int height, const std::vector<unsigned char> &pixels, bool alpha);
void WriteJpeg(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb);
// A 16-bit stereo 44.1 kHz tone of `ms` milliseconds.
void WriteWav(const std::string &path, int ms);

// Starts the platform for a whole suite and shuts it down after it.
class PlatformSuite : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};

// The surface pixel without its alpha byte, which stays 0xFF.
uint32_t Rgb(int x, int y);

#endif
