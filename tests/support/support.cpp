/*
 * Makes and inspects what the tests work on: temporary folders, whole files, small sound and
 * picture files, and readings of memory, the screen and the time zone. The tone writer and the
 * size rewriter build their bytes in a string and hand it to WriteFile, while pictures are encoded
 * by libpng and libjpeg. A file that cannot be opened for writing ends the process instead of
 * giving an error to the caller. TempDir and ScopedTimeZone undo their work in their destructors,
 * so it lasts as long as their scope.
 */
#include "tests/support/support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <random>

#include <SDL.h>
#include <jpeglib.h>
#include <png.h>

#include "platform/platform.h"
#include "platform/platform_test.h"

// create_directory returns false when the name is taken, and the loop then draws another number;
// other failures throw, so they cannot keep it going.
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
    // The walk enters a folder on the step after visiting its entry, so the owner bits added in
    // the loop come in time to let it in and to let remove_all empty the folder.
    std::error_code ignored;
    // A test may leave folders it made read-only; a link to a file outside
    // is left as it is.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path, ignored))
        if (!entry.is_symlink(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

// A file that cannot be opened gives "(missing)", which a comparison tells apart from the "" of an
// empty file.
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
    // One second gives 44100 frames of 2 bytes each. The product rate * ms has 32 bits, which
    // holds for ms up to 97391.
    const uint32_t rate = 44100, frames = rate * ms / 1000;
    std::string wav = "RIFF";
    // The 36 bytes between this size field and the samples are 4 for WAVE, 24 for the fmt chunk
    // and 8 for the data header.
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
    // The quotient counts half periods of a square wave: at 441 Hz it steps every 50 frames,
    // giving 50 samples of -6000, then 50 of 6000.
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
    // The row stride of 0 means rows without padding, so pixels must hold width * height * 3
    // bytes, or * 4 with alpha.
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

void WriteJpeg(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb,
               bool progressive)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        abort();
    }
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The handler must be set before jpeg_create_compress, which may already report through it.
    // The standard one exits the process on a fatal error.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(&rgb[info.next_scanline * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    fclose(file);
}

static void PutBe(std::string *bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; i++)
        (*bytes)[at + i] = static_cast<char>(value >> (8 * (count - 1 - i)));
}

static uint32_t Crc32(const std::string &bytes, size_t from, size_t to)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = from; i < to; i++) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; bit++)
            crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
    }
    return ~crc;
}

// Changes only the size that the header declares; the picture data stay as they are and need not
// match it.
void SetDeclaredSize(const std::string &path, unsigned width, unsigned height)
{
    std::string bytes = ReadFile(path);
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 && bytes.compare(12, 4, "IHDR") == 0) {
        PutBe(&bytes, 16, width, 4);
        PutBe(&bytes, 20, height, 4);
        // The CRC covers the chunk type and its 13 data bytes, offsets 12 to 28, so it comes after
        // both sizes are in place.
        PutBe(&bytes, 29, Crc32(bytes, 12, 29), 4);
        WriteFile(path, bytes);
        return;
    }
    // JPEG segments from the start of image on: marker, length, fields.
    for (size_t at = 2; bytes.compare(0, 2, "\xFF\xD8") == 0 && at + 9 < bytes.size();) {
        unsigned char marker = static_cast<unsigned char>(bytes[at + 1]);
        // Marker, length and precision take 2, 2 and 1 bytes, so the height is at 5 and the width
        // at 7. Each has two bytes and holds at most 65535.
        if (marker >= 0xC0 && marker <= 0xC2) {
            PutBe(&bytes, at + 5, height, 2);
            PutBe(&bytes, at + 7, width, 2);
            WriteFile(path, bytes);
            return;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to 20.
        at += 2 + (static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
    }
    fprintf(stderr, "no picture size to rewrite in %s\n", path.c_str());
    abort();
}

static long StatusKb(const char *field)
{
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    std::string format = std::string(field) + ": %ld";
    while (status && fgets(line, sizeof line, status))
        if (sscanf(line, format.c_str(), &kb) == 1)
            break;
    if (status)
        fclose(status);
    return kb;
}

PeakMemory::PeakMemory()
{
    // Writing 5 makes Linux set the peak back to the present use. The text waits in the stream's
    // buffer until fclose, so that result shows whether the kernel took it.
    FILE *refs = fopen("/proc/self/clear_refs", "w");
    if (!refs || fputs("5", refs) < 0 || fclose(refs) != 0) {
        fprintf(stderr, "cannot start the peak memory again\n");
        abort();
    }
    start_kb_ = StatusKb("VmRSS");
}

// Uses the peak since construction, so memory already freed again still counts.
double PeakMemory::GrowthMb() const
{
    return (StatusKb("VmHWM") - start_kb_) / 1024.0;
}

uint32_t Rgb(int x, int y)
{
    return TestReadPixel(x, y) & 0xFFFFFF;
}

// x2 and y2 are excluded: 0, 0, 2, 2 looks at four pixels.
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

void SetEnv(const char *name, const char *value)
{
#ifdef _WIN32
    // An empty value removes the variable on Windows, so null and "" do the same there.
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

static void SetTz(const char *tz)
{
    SetEnv("TZ", tz);
    tzset();
}

bool ZoneFollowed(const char *tz)
{
#ifdef _WIN32
    return strchr(tz, '/') == nullptr;
#else
    (void)tz;
    return true;
#endif
}

ScopedTimeZone::ScopedTimeZone(const char *tz)
{
    // Setting TZ may change the text that getenv points to, so it is copied first. had_old_ keeps
    // an unset TZ apart from an empty one.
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
    // Years are counted from March, which puts the leap day last. For 2000-03-01 era is 5 and doe
    // is 0, so the result is 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Does without mktime, so the result does not depend on TZ: "1970-01-02 00:00:01" gives 86401 in
// every zone.
time_t Utc(const char *text)
{
    int year, month, day, hour, minute, second;
    if (sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        abort();
    return static_cast<time_t>(DaysFromCivil(year, month, day)) * 86400 + hour * 3600 + minute * 60 + second;
}

