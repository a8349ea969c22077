#include "tests/support/support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <random>

#include <jpeglib.h>
#include <png.h>

#include "platform/platform.h"
#include "platform/platform_test.h"

TempDir::TempDir()
{
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        std::filesystem::path candidate = base / ("varnello-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may leave folders it made read-only.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::string ReadFile(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return "(missing)";
    std::string bytes;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, n);
    fclose(file);
    return bytes;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        abort();
    }
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

static void PutLe(std::string *out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void WriteToneWav(const std::string &path, int ms, int hz)
{
    const uint32_t rate = 44100, frames = rate * ms / 1000;
    std::string wav = "RIFF";
    PutLe(&wav, 36 + frames * 2, 4);
    wav += "WAVEfmt ";
    PutLe(&wav, 16, 4);
    PutLe(&wav, 1, 2); // PCM
    PutLe(&wav, 1, 2); // mono
    PutLe(&wav, rate, 4);
    PutLe(&wav, rate * 2, 4);
    PutLe(&wav, 2, 2);
    PutLe(&wav, 16, 2);
    wav += "data";
    PutLe(&wav, frames * 2, 4);
    for (uint32_t i = 0; i < frames; i++)
        PutLe(&wav, static_cast<uint16_t>((i * hz * 2 / rate) % 2 ? 6000 : -6000), 2);
    WriteFile(path, wav);
}

void WritePng(const std::string &path, int width, int height, const std::vector<unsigned char> &pixels, bool alpha)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
        fprintf(stderr, "cannot write %s: %s\n", path.c_str(), image.message);
        abort();
    }
}

void WriteSolidPng(const std::string &path, int width, int height, uint32_t rgb)
{
    std::vector<unsigned char> pixels;
    for (int i = 0; i < width * height; i++)
        pixels.insert(pixels.end(), {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                                     static_cast<unsigned char>(rgb)});
    WritePng(path, width, height, pixels, false);
}

void WriteJpeg(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        abort();
    }
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(&rgb[info.next_scanline * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    fclose(file);
}

uint32_t Rgb(int x, int y)
{
    return TestReadPixel(x, y) & 0xFFFFFF;
}

int CountColor(int x1, int y1, int x2, int y2, uint32_t rgb)
{
    int n = 0;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            n += Rgb(x, y) == rgb;
    return n;
}

int StartPlatform(const char *title)
{
    SetLogOutput(0);
    SetWindowStyle(5);
    SetWindowIcon(1001);
    SetWindowTitle(title);
    ChangeWindowMode(1);
    SetRunWhenInactive(1);
    SetScreenMode(640, 480, 32, 60);
    return PlatformInit();
}

static void SetTz(const char *tz)
{
#ifdef _WIN32
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
#else
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

ScopedTimeZone::ScopedTimeZone(const char *tz)
{
    const char *old = getenv("TZ");
    had_old_ = old != nullptr;
    if (had_old_)
        old_ = old;
    SetTz(tz);
}

ScopedTimeZone::~ScopedTimeZone()
{
    SetTz(had_old_ ? old_.c_str() : nullptr);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
static long DaysFromCivil(long y, long m, long d)
{
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

time_t Utc(const char *text)
{
    int year, month, day, hour, minute, second;
    if (sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        abort();
    return static_cast<time_t>(DaysFromCivil(year, month, day)) * 86400 + hour * 3600 + minute * 60 + second;
}
