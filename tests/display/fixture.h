// Shared helpers of the clock-face tests and benchmark: the platform started
// on the test's X server, small solid-colour PNG files, and pixel reads.
#ifndef TESTS_DISPLAY_FIXTURE_H
#define TESTS_DISPLAY_FIXTURE_H

#include <stdint.h>
#include <time.h>

#include <string>

// Records the program's own window settings and starts the platform.
int StartPlatform(void);

// Writes a w x h PNG without alpha, every pixel `rgb` (0xRRGGBB).
void WriteSolidPng(const std::string &path, int w, int h, uint32_t rgb);

// 0xRRGGBB of one pixel of the finished drawing.
uint32_t Rgb(int x, int y);

// Sets TZ for the C library's local-time conversions.
void SetTimeZone(const char *tz);

// Seconds since the epoch of "YYYY-MM-DD HH:MM:SS" read as UTC.
time_t Utc(const char *text);

#endif
